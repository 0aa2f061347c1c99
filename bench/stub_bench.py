#!/usr/bin/env python3
"""Benchmark of the x86_64 stub under Wine (on a private Xvfb display):

- start-up: time from starting a normal-mode installer to its install dialog,
  for a small installer and for the large one (whose whole file the stub
  hashes first), against Wine starting and ending a trivial program and
  against md5sum of the large installer;
- extraction: the whole run of the large installer in temporary mode with no
  program (self-check, extraction into a fresh directory, release poll,
  deletion), against `quillmar extract` natively and `tar -xf` of the same
  tree (alone, and followed by rm -rf, which is the same work as the run);
  with the stub's peak private (anonymous) memory during the run.

The tree is the tool benchmark's (<build>/bench-data/tree-<QLM_BENCH_MB>,
generated once by bench/tool_bench.py). Prints times and ratios.

usage: stub_bench.py <build-dir>"""
import os
import shutil
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "stub"))

from qlm_harness import Session, windows_path  # noqa: E402

SETUP_TITLE = "Quillmar Setup"
RUNS = 2


def fastest(measure, runs=RUNS):
    """Fastest of runs measurements after one warm-up."""
    results = [measure() for _ in range(runs + 1)]
    return min(results[1:])


def timed(command, cleanup=None):
    def once():
        if cleanup:
            cleanup()
        subprocess.run(["sync"], check=True)
        start = time.monotonic()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        return time.monotonic() - start
    return fastest(once)


def remover(path, recreate=False):
    def clean():
        shutil.rmtree(path, ignore_errors=True)
        if recreate:
            os.makedirs(path)
    return clean


def time_to_dialog(session, installer):
    """Seconds from start to the visible install dialog; the run is then ended."""
    start = time.monotonic()
    p = session.start_program(installer)
    while not session.windows(SETUP_TITLE, pid=p.pid):
        if not p.running():
            raise RuntimeError("installer ended before its dialog; boxes %r" % p.boxes())
        time.sleep(0.02)
    elapsed = time.monotonic() - start
    p.kill()
    return elapsed


def time_trivial(session):
    start = time.monotonic()
    code = session.run_program("cmd", ["/c", "exit"], timeout=120)[0]
    if code != 0:
        raise RuntimeError("cmd /c exit failed")
    return time.monotonic() - start


class AnonymousPeak:
    """Samples the anonymous (private) memory of a process until it ends."""

    def __init__(self, pid):
        self.pid, self.peak_kib = pid, 0
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        path = "/proc/%d/smaps_rollup" % self.pid
        while True:
            try:
                with open(path) as f:
                    for line in f:
                        if line.startswith("Anonymous:"):
                            self.peak_kib = max(self.peak_kib, int(line.split()[1]))
            except OSError:
                return
            time.sleep(0.05)


def temporary_run(session, installer, tmp, peaks):
    def once():
        remover(tmp, recreate=True)()
        subprocess.run(["sync"], check=True)
        start = time.monotonic()
        p = session.start_program(installer, env={"WINETMP": windows_path(tmp),
                                                  "WINETEMP": windows_path(tmp)})
        sampler = AnonymousPeak(p.pid)
        code = p.wait(timeout=1800)
        elapsed = time.monotonic() - start
        if code != 0 or p.boxes() or os.listdir(tmp):
            raise RuntimeError("temporary run failed: boxes %r, left %r" % (p.boxes(), os.listdir(tmp)))
        sampler.thread.join()
        peaks.append(sampler.peak_kib / 1024)
        return elapsed
    return fastest(once)


def pack(quillmar, tree, out, stub, *options):
    # Stored, as the yardsticks (tar) store: compression has a bench of its own.
    subprocess.run([quillmar, "pack", tree, "-o", out, "--stub", stub, "--quiet", "--store", *options],
                   check=True)
    return out


def main():
    build = os.path.abspath(sys.argv[1])
    quillmar = os.path.join(build, "host", "quillmar")
    stub = os.path.join(build, "stub", "quillmar-sfx-x64.exe")
    total_mib = int(os.environ.get("QLM_BENCH_MB", "1024"))
    tree = os.path.join(build, "bench-data", "tree-%d" % total_mib)
    if not os.path.isfile(os.path.join(tree, ".complete")):
        raise SystemExit("missing %s: the tool benchmark generates it" % tree)
    work = os.path.join(build, "bench-data", "stub-work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    small_tree = os.path.join(work, "small-tree")
    os.makedirs(small_tree)
    with open(os.path.join(small_tree, "readme.txt"), "w") as f:
        f.write("small\n")

    small = pack(quillmar, small_tree, os.path.join(work, "small.exe"), stub, "--install-dir", "C:\\x")
    large = pack(quillmar, tree, os.path.join(work, "large.exe"), stub, "--install-dir", "C:\\x")
    large_tmp = pack(quillmar, tree, os.path.join(work, "large-temporary.exe"), stub, "--temporary")
    tmp, out = os.path.join(work, "tmp"), os.path.join(work, "out")
    payload = sum(os.path.getsize(os.path.join(b, n)) for b, _, fs in os.walk(tree) for n in fs)
    files = sum(len(fs) for _, _, fs in os.walk(tree))

    peaks = []
    # Kept between runs: the template Wine prefix in it is made only once.
    sessions = os.path.join(build, "bench-data", "stub-sessions")
    with Session("stub-bench", work_root=sessions) as session:
        # Without a window manager, Wine waits 2 s for one whenever a managed
        # window is hidden; unmanaged windows measure the stub, not that.
        session.run_program("reg", ["add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
                                    "/d", "N", "/f"], timeout=120)
        trivial = fastest(lambda: time_trivial(session))
        dialog_small = fastest(lambda: time_to_dialog(session, small))
        dialog_large = fastest(lambda: time_to_dialog(session, large))
        run = temporary_run(session, large_tmp, tmp, peaks)
    md5sum = timed(["md5sum", large])
    extract = timed([quillmar, "extract", large_tmp, "-C", out, "--quiet"], remover(out))
    tarball = os.path.join(work, "tree.tar")
    subprocess.run(["tar", "-cf", tarball, "-C", tree, "."], check=True)
    tar_x = timed(["tar", "-xf", tarball, "-C", out], remover(out, recreate=True))
    tar_x_rm = timed(["sh", "-c", 'tar -xf "$1" -C "$2" && rm -rf "$2"', "-", tarball, out],
                     remover(out, recreate=True))
    shutil.rmtree(work, ignore_errors=True)

    mib = payload / (1 << 20)
    print("stub benchmark (x86_64 stub under Wine): %.0f MiB in %d files; fastest of %d runs after a warm-up"
          % (mib, files, RUNS))
    print("  to the install dialog, small installer %.2f s | trivial Wine program %.2f s -> %.2f x"
          % (dialog_small, trivial, dialog_small / trivial))
    print("  to the install dialog, %.0f MiB installer %.2f s | md5sum of it %.2f s -> %.2f x | "
          "trivial Wine program -> %.2f x" % (mib, dialog_large, md5sum, dialog_large / md5sum,
                                             dialog_large / trivial))
    print("  temporary run, no program (check, extract, poll, delete) %.2f s (%.0f MiB/s)"
          % (run, mib / run))
    print("    | quillmar extract (native) %.2f s -> %.2f x | tar -xf %.2f s -> %.2f x | "
          "tar -xf + rm -rf %.2f s -> %.2f x" % (extract, run / extract, tar_x, run / tar_x,
                                                 tar_x_rm, run / tar_x_rm))
    print("  stub peak private memory during the run %.1f MiB (file contents are mapped, not buffered)"
          % max(peaks))


if __name__ == "__main__":
    main()
