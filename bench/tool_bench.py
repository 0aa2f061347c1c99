#!/usr/bin/env python3
"""Benchmark of the quillmar tool: pack and extract of a generated tree of
about QLM_BENCH_MB MiB (default 1024), against tar and 7z on the same tree
and against the floor (our MD5 pass + our RC4 pass over the payload + tar).
Prints the times and the ratios, and the peak resident memory of extract.

usage: tool_bench.py <build-dir>   (the host tree is <build-dir>/host)"""
import os
import random
import shutil
import subprocess
import sys
import time

SEED = 20240601
TARGET_RATIO = 1.25
RSS_LIMIT_MIB = 64


def make_tree(root, total_mib):
    """A few big files, hundreds of 1 MiB files and thousands of small ones in
    nested directories; the same bytes for the same size on every machine."""
    rng = random.Random(SEED)
    block = rng.randbytes(1 << 20)

    def write(path, size):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            offset = rng.randrange(1 << 20)
            while size > 0:
                chunk = block[offset:offset + size]
                f.write(chunk)
                size -= len(chunk)
                offset = 0

    small_count = max(100, min(4000, total_mib * 4))
    medium_count = max(1, total_mib * 4 // 10)
    small_total = 0
    for i in range(small_count):
        size = rng.randrange(16 * 1024)
        small_total += size
        write(os.path.join(root, f"small/d{i % 20:02d}/s{i % 5}/f{i:05d}.dat"), size)
    for i in range(medium_count):
        write(os.path.join(root, f"medium/m{i % 10}/file{i:04d}.bin"), 1 << 20)
    rest = max(0, (total_mib << 20) - small_total - (medium_count << 20))
    for i in range(3):
        write(os.path.join(root, f"big/part{i}.bin"), rest // 3)


def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(b, f)) for b, _, fs in os.walk(root) for f in fs)


def timed(command, cleanup=None, runs=2):
    """Fastest of runs timed runs after one warm-up run (so every contender
    finds its input in the page cache); outputs are removed and written back
    to disk between runs, outside the timing."""
    best = None
    for i in range(runs + 1):
        if cleanup:
            cleanup()
        subprocess.run(["sync"], check=True)
        start = time.monotonic()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        elapsed = time.monotonic() - start
        if i > 0:
            best = elapsed if best is None else min(best, elapsed)
    return best


def peak_rss_mib(command, cleanup):
    cleanup()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1]) / 1024


def remover(path):
    def clean():
        shutil.rmtree(path, ignore_errors=True)
        if os.path.exists(path):
            os.remove(path)
    return clean


def main():
    build = os.path.abspath(sys.argv[1])
    host = os.path.join(build, "host")
    quillmar = os.path.join(host, "quillmar")
    floor_tool = os.path.join(host, "bench", "payload_floor")
    total_mib = int(os.environ.get("QLM_BENCH_MB", "1024"))
    data = os.path.join(build, "bench-data")
    tree = os.path.join(data, f"tree-{total_mib}")
    work = os.path.join(data, "work")

    if not os.path.isfile(os.path.join(tree, ".complete")):
        print(f"generating {total_mib} MiB test tree in {tree} (once)")
        shutil.rmtree(tree, ignore_errors=True)
        make_tree(tree, total_mib)
        open(os.path.join(tree, ".complete"), "w").close()
    os.makedirs(work, exist_ok=True)
    payload = tree_bytes(tree)
    files = sum(len(fs) for _, _, fs in os.walk(tree))

    stub = os.path.join(build, "stub", "quillmar-sfx-x86.exe")
    if not os.path.isfile(stub):  # the format does not care which image it carries
        stub = os.path.join(work, "stand-in-stub.exe")
        with open(stub, "wb") as f:
            f.write(b"MZ" + bytes(4094))

    installer, tarball, archive7z = (os.path.join(work, n) for n in ("bench.exe", "bench.tar", "bench.7z"))
    out = {n: os.path.join(work, "x-" + n) for n in ("qlm", "tar", "7z")}

    # The stored format, as tar and 7z -mx0 store: compression has a bench of its own.
    pack = timed([quillmar, "pack", tree, "-o", installer, "--stub", stub, "--quiet", "--store"],
                 remover(installer))
    tar_c = timed(["tar", "-cf", tarball, "-C", tree, "."], remover(tarball))
    z7_a = timed(["7z", "a", "-mx0", "-bd", archive7z, tree + "/."], remover(archive7z))
    extract = timed([quillmar, "extract", installer, "-C", out["qlm"], "--quiet"], remover(out["qlm"]))
    tar_x = timed(["tar", "-xf", tarball, "-C", out["tar"]],
                  lambda: (remover(out["tar"])(), os.makedirs(out["tar"])))
    z7_x = timed(["7z", "x", "-bd", "-y", archive7z, "-o" + out["7z"]], remover(out["7z"]))
    rss = peak_rss_mib([quillmar, "extract", installer, "-C", out["qlm"], "--quiet"], remover(out["qlm"]))

    crypto = dict(line.split() for line in subprocess.run(
        [floor_tool, str(payload)], check=True, capture_output=True, text=True).stdout.splitlines())
    md5, rc4 = float(crypto["md5"]), float(crypto["rc4"])
    pack_floor, extract_floor = md5 + rc4 + tar_c, md5 + rc4 + tar_x
    for clean in (remover(installer), remover(tarball), remover(archive7z), *map(remover, out.values())):
        clean()

    mib = payload / (1 << 20)
    print(f"tool benchmark: {mib:.0f} MiB in {files} files; fastest of 2 runs after a warm-up")
    print(f"  our MD5 pass {md5:.2f} s ({mib / md5:.0f} MiB/s), our RC4 pass {rc4:.2f} s ({mib / rc4:.0f} MiB/s)")
    rows = [("pack", pack, pack_floor, tar_c, z7_a, "tar -cf", "7z a -mx0"),
            ("extract", extract, extract_floor, tar_x, z7_x, "tar -xf", "7z x")]
    ok = True
    for name, ours, floor, tar, z7, tar_name, z7_name in rows:
        ratio = ours / floor
        ok &= ratio <= TARGET_RATIO
        print(f"  {name:8s} quillmar {ours:6.2f} s | floor (MD5+RC4+{tar_name}) {floor:6.2f} s -> "
              f"{ratio:.2f} x floor (target <= {TARGET_RATIO}) | {tar_name} {tar:.2f} s -> {ours / tar:.2f} x | "
              f"{z7_name} {z7:.2f} s -> {ours / z7:.2f} x")
    ok &= rss < RSS_LIMIT_MIB
    print(f"  extract peak resident memory {rss:.1f} MiB (limit {RSS_LIMIT_MIB} MiB)")
    print("  tool benchmark: " + ("all targets met" if ok else "TARGET MISSED"))


if __name__ == "__main__":
    main()
