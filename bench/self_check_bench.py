#!/usr/bin/env python3
"""Benchmark of the self-check on a signed installer: the tree of the tool
benchmark (about QLM_BENCH_MB MiB, default 1024) packed with the i686 stub,
then signed with osslsigncode and a throwaway certificate. Times, interleaved
with medians of several runs, the stub's check through positioned reads
(self_check_timer, the same archive/ code the stub runs) and `quillmar
verify`, each on the signed installer against the unsigned one, in CPU time
(user and system), so that other work on a shared machine weighs less. The yardstick is the
unsigned installer: a signature should cost nothing.

usage: self_check_bench.py <build-dir>   (the host tree is <build-dir>/host)"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_bench  # noqa: E402  (the generated tree)

RUNS = 7
TARGET_RATIO = 1.05


def copy(source, target):
    """Writes target from source the same way for both installers: how a
    file was written (one huge write, or windows) changes how fast it reads
    from the page cache, by more than the check itself varies."""
    with open(source, "rb") as f, open(target, "wb") as g:
        while chunk := f.read(1 << 20):
            g.write(chunk)
    os.remove(source)


def cpu_seconds(argv):
    """User and system time of one run of argv."""
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise subprocess.CalledProcessError(p.returncode, argv)
    return usage.ru_utime + usage.ru_stime


def verify_times(quillmar, unsigned, signed):
    """Median CPU times of `quillmar verify` on each, interleaved (which goes
    first alternates), after a warm-up pair."""
    times = {unsigned: [], signed: []}
    for i in range(RUNS + 1):
        for path in (unsigned, signed) if i % 2 else (signed, unsigned):
            seconds = cpu_seconds([quillmar, "verify", path])
            if i > 0:
                times[path].append(seconds)
    return statistics.median(times[unsigned]), statistics.median(times[signed])


def main():
    build = os.path.abspath(sys.argv[1])
    quillmar = os.path.join(build, "host", "quillmar")
    timer = os.path.join(build, "host", "bench", "self_check_timer")
    stub = os.path.join(build, "stub", "quillmar-sfx-x86.exe")
    total_mib = int(os.environ.get("QLM_BENCH_MB", "1024"))
    data = os.path.join(build, "bench-data")
    tree = os.path.join(data, f"tree-{total_mib}")
    if not os.path.isfile(os.path.join(tree, ".complete")):
        print(f"generating {total_mib} MiB test tree in {tree} (once)")
        shutil.rmtree(tree, ignore_errors=True)
        tool_bench.make_tree(tree, total_mib)
        open(os.path.join(tree, ".complete"), "w").close()

    work = tempfile.mkdtemp(prefix="self-check-", dir=data)
    try:
        unsigned, signed = os.path.join(work, "unsigned.exe"), os.path.join(work, "signed.exe")
        cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
        packed, signer_output = unsigned + ".packed", signed + ".signer"
        # Stored: the check is timed over the whole size; compressed, this
        # tree of repeated blocks would shrink to almost nothing.
        subprocess.run([quillmar, "pack", tree, "-o", packed, "--stub", stub, "--quiet",
                        "--store", "--reproducible", "bench"], check=True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Quillmar Bench", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
                        "-in", packed, "-out", signer_output], check=True, capture_output=True)
        copy(packed, unsigned)
        copy(signer_output, signed)
        table = os.path.getsize(signed) - os.path.getsize(unsigned)

        out = subprocess.run([timer, str(RUNS), unsigned, signed], check=True,
                             capture_output=True, text=True).stdout
        stub_check = dict(line.split() for line in out.splitlines())
        tool = verify_times(quillmar, unsigned, signed)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    mib = tool_bench.tree_bytes(tree) / (1 << 20)
    print(f"self-check benchmark: {mib:.0f} MiB installer, signed with a {table}-byte "
          f"certificate table; CPU time, medians of {RUNS} interleaved runs after a warm-up")
    ok = True
    rows = [("stub check (reads)", float(stub_check["unsigned"]), float(stub_check["signed"])),
            ("quillmar verify", *tool)]
    for name, plain, sign in rows:
        ratio = sign / plain
        ok &= ratio <= TARGET_RATIO
        print(f"  {name:22s} unsigned {plain:6.2f} s | signed {sign:6.2f} s -> "
              f"{ratio:.3f} x unsigned (target <= {TARGET_RATIO})")
    print("  self-check benchmark: " + ("all targets met" if ok else "TARGET MISSED"))


if __name__ == "__main__":
    main()
