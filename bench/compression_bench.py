#!/usr/bin/env python3
"""Benchmark of compression: the size of a quillmar installer against
`7z a -mx9`, `xz -9e` of a tar and an NSIS installer (`/SOLID lzma`, 64 MiB
dictionary) of the same tree; quillmar pack's time against `7z a -mx9`
(runs interleaved, medians); and our LZMA decoder's throughput against
liblzma's on the same stream (bench/lzma_bench).

Trees: a generated one (source-like text, some binary tables, repeated
documents: what a tool's install tree holds besides programs) and one of
real executables (Wine's PE programs and DLLs, taken by name order up to
QLM_BENCH_PE_MB MiB, default 48) plus text from /usr/share/doc.

usage: compression_bench.py <build-dir>   (the host tree is <build-dir>/host)"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SEED = 20261213
RUNS = 3
PE_DIR = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
SIZE_TARGET_7Z = 1.03  # at most 3% larger than 7-Zip's archive


def make_generated_tree(root):
    """About 24 MiB: source-like files, CSV tables, a few random blobs and
    documents repeated with small edits, the same on every machine."""
    rng = random.Random(SEED)
    words = ["static", "const", "return", "if", "else", "for", "while", "int", "char", "void",
             "struct", "buffer", "length", "offset", "window", "stream", "error", "status",
             "install", "directory", "progress", "file", "name", "size", "value", "count"]

    def write(rel, data):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    for i in range(600):
        lines = []
        for _ in range(rng.randrange(50, 600)):
            indent = "  " * rng.randrange(0, 4)
            lines.append(indent + " ".join(rng.choice(words) for _ in range(rng.randrange(2, 12))) + ";")
        write(f"src/module{i % 12:02d}/file{i:04d}.c", ("\n".join(lines) + "\n").encode())
    for i in range(40):
        rows = [",".join(str(rng.randrange(10 ** rng.randrange(1, 7))) for _ in range(8))
                for _ in range(rng.randrange(2000, 8000))]
        write(f"data/table{i:02d}.csv", ("\n".join(rows) + "\n").encode())
    for i in range(6):
        write(f"assets/blob{i}.bin", rng.randbytes(rng.randrange(200_000, 600_000)))
    base = " ".join(rng.choice(words) for _ in range(40_000)).encode()
    for i in range(30):
        edited = bytearray(base)
        for _ in range(50):
            edited[rng.randrange(len(edited))] = rng.randrange(97, 123)
        write(f"docs/lang{i:02d}/manual.txt", bytes(edited))


def make_pe_tree(root, budget):
    """Wine's PE files by name order up to budget bytes, plus documentation."""
    used = 0
    for name in sorted(os.listdir(PE_DIR)):
        if not name.endswith((".dll", ".exe")):
            continue
        path = os.path.join(PE_DIR, name)
        size = os.path.getsize(path)
        if used + size > budget:
            continue
        os.makedirs(os.path.join(root, "bin"), exist_ok=True)
        shutil.copy(path, os.path.join(root, "bin", name))
        used += size
    doc = "/usr/share/doc"
    for package in sorted(os.listdir(doc))[:150]:
        for name in ("copyright", "README", "README.md", "NEWS"):
            path = os.path.join(doc, package, name)
            if os.path.isfile(path):
                os.makedirs(os.path.join(root, "doc", package), exist_ok=True)
                shutil.copy(path, os.path.join(root, "doc", package, name))


def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(b, f)) for b, _, fs in os.walk(root) for f in fs)


def nsis_script(tree, out):
    return "\n".join([
        "Unicode true",
        "SetCompressor /SOLID lzma",
        "SetCompressorDictSize 64",
        f'OutFile "{out}"',
        'InstallDir "$PROGRAMFILES\\Bench"',
        "RequestExecutionLevel user",
        "Section",
        'SetOutPath "$INSTDIR"',
        f'File /r "{tree}/*"',
        "SectionEnd", ""])


def run(command, **kw):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def measure(name, tree, work, quillmar, stub, lzma_bench):
    out = lambda n: os.path.join(work, n)
    for n in ("q.exe", "a.7z", "t.tar", "t.tar.xz", "n.exe"):
        if os.path.exists(out(n)):
            os.remove(out(n))
    quillmar_cmd = [quillmar, "pack", tree, "-o", out("q.exe"), "--stub", stub, "--quiet"]
    z7_cmd = ["7z", "a", "-mx9", "-bd", out("a.7z"), tree + "/."]
    pack_times, z7_times = [], []
    for _ in range(RUNS):  # interleaved
        for path, cmd, times in ((out("q.exe"), quillmar_cmd, pack_times),
                                 (out("a.7z"), z7_cmd, z7_times)):
            if os.path.exists(path):
                os.remove(path)
            start = time.monotonic()
            run(cmd)
            times.append(time.monotonic() - start)
    run(["tar", "-cf", out("t.tar"), "-C", tree, "."])
    run(["xz", "-9e", "-k", "-T1", out("t.tar")])
    script = out("bench.nsi")
    with open(script, "w") as f:
        f.write(nsis_script(tree, out("n.exe")))
    run(["makensis", "-V1", script])

    size = {k: os.path.getsize(out(n)) for k, n in
            (("quillmar", "q.exe"), ("7z", "a.7z"), ("xz", "t.tar.xz"), ("nsis", "n.exe"))}
    listing = subprocess.run([quillmar, "list", "--json", out("q.exe")], check=True,
                             capture_output=True, text=True).stdout
    x86 = '"x86": true' in listing
    # Our decoder against liblzma's on this tree's contents (same settings).
    files = sorted(os.path.join(b, f) for b, _, fs in os.walk(tree) for f in fs)
    decode = subprocess.run([lzma_bench] + (["--x86"] if x86 else []) + files, check=True,
                            capture_output=True, text=True).stdout
    ratio_line = [l for l in decode.splitlines() if l.startswith("ratio")][0]
    decode_ratio = float(ratio_line.split(":")[1].split()[0])
    mbs = {l.split()[0]: float(l.split()[1]) for l in decode.splitlines()
           if l.split() and l.split()[0] in ("quillmar", "liblzma")}

    mib = tree_bytes(tree) / (1 << 20)
    pack, z7 = statistics.median(pack_times), statistics.median(z7_times)
    print(f"tree {name}: {mib:.1f} MiB in {len(files)} files; x86 filter {'on' if x86 else 'off'}")
    print(f"  {'installer / archive':24s} {'bytes':>12s} {'quillmar / it':>14s}")
    ok = True
    for key, label, target in (("quillmar", "quillmar pack", None), ("nsis", "NSIS /SOLID lzma 64M", 1.0),
                               ("7z", "7z a -mx9", SIZE_TARGET_7Z), ("xz", "xz -9e of a tar", None)):
        ratio = size["quillmar"] / size[key]
        note = ""
        if target is not None:
            good = ratio <= target
            ok &= good
            note = f"  (target <= {target:.2f}{'' if good else ', MISSED'})"
        print(f"  {label:24s} {size[key]:12d} {ratio:14.3f}{note}")
    time_ratio = pack / z7
    ok &= time_ratio <= 1.0
    print(f"  pack time: quillmar {pack:.1f} s, 7z a -mx9 {z7:.1f} s -> {time_ratio:.2f} x "
          f"(target <= 1.00{'' if time_ratio <= 1.0 else ', MISSED'}); medians of {RUNS}, interleaved")
    ok &= decode_ratio >= 0.9
    print(f"  decoding: quillmar {mbs.get('quillmar', 0):.1f} MB/s, liblzma {mbs.get('liblzma', 0):.1f} MB/s "
          f"-> {decode_ratio:.2f} x (target >= 0.90{'' if decode_ratio >= 0.9 else ', MISSED'})")
    return ok


def main():
    build = os.path.abspath(sys.argv[1])
    quillmar = os.path.join(build, "host", "quillmar")
    lzma_bench = os.path.join(build, "host", "bench", "lzma_bench")
    stub = os.path.join(build, "stub", "quillmar-sfx-x86.exe")
    for tool in ("7z", "xz", "makensis", "tar"):
        if shutil.which(tool) is None:
            print(f"(missing: {tool}; tools/install-deps.sh installs it)")
            return 1
    budget = int(os.environ.get("QLM_BENCH_PE_MB", "48")) << 20
    ok = True
    with tempfile.TemporaryDirectory(prefix="qlm-compress-bench-") as work:
        generated = os.path.join(work, "generated")
        make_generated_tree(generated)
        ok &= measure("generated", generated, work, quillmar, stub, lzma_bench)
        if os.path.isdir(PE_DIR):
            pe = os.path.join(work, "executables")
            make_pe_tree(pe, budget)
            ok &= measure("executables (Wine PE files + docs)", pe, work, quillmar, stub, lzma_bench)
        else:
            print(f"(no {PE_DIR}: the tree of executables is skipped)")
    print("all targets met" if ok else "some targets missed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
