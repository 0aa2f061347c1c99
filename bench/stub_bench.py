#!/usr/bin/env python3
"""Benchmark of the x86_64 stub under Wine, in one interleaved script.

Three generated, deterministic trees (sizes scaled by QLM_STUB_BENCH_SCALE,
default 1: the full trees):
  small  5,000 files of 1-16 KiB
  mixed  2,042 files, about 249 MiB: 2,000 small, 40 of 4 MiB, 2 of 36 MiB
  large  2 files of 128 MiB
Each round runs, for every tree and in turn, the contenders:
  stub       our installer in temporary mode with no program (self-check,
             progress window, extraction, cleanup), the whole run
  nsis temp  NSIS's amd64-unicode stub, SetCompress off, doing the same:
             its progress page, the tree into a directory under TEMP, that
             directory removed, the window closing by itself
  stub /S    our installer in normal mode, silent, into /D=
  nsis /S    the same NSIS stub installing silently into /D=
  xcopy      Wine's xcopy of the tree
  native     quillmar extract of the same installer, natively
and, on the large tree, the time from start to the install dialog of a
normal-mode installer against md5sum of that installer (and, for scale, a
trivial Wine program). Wine runs on a private Xvfb display with a window
manager (twm), as a user's desktop has, and its desktop is kept alive for
the whole run by a Notepad left open: Wine ends its desktop process a
second after the last window closes, and the next program to open a window
then waits some 0.3 s for a new one, a cost no Windows desktop has (it
fell on whichever GUI contender followed the non-GUI ones).
The contenders' order turns by one every round. Prints medians over the
rounds (QLM_STUB_BENCH_ROUNDS, default 6, which gives each contender each
place once), the ratios of each of our runs to NSIS's doing the same
(temporary to temporary, silent to silent), of our temporary run to NSIS's
silent install (which neither shows a window nor removes anything),
stub/xcopy and time-to-dialog/md5sum, and the stub's peak private memory.

usage: stub_bench.py <build-dir>"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "stub"))

from qlm_harness import Session, windows_path  # noqa: E402

SEED = 20261213
SETUP_TITLE = "Quillmar Setup"
KIB, MIB = 1 << 10, 1 << 20
TARGET_NSIS = 1.0
TARGET_DIALOG = 1.3

# Windows are placed at once (no interactive placement); the core "fixed"
# font is all that Xvfb is sure to have.
TWM_CONFIG = """RandomPlacement
UsePPosition "on"
NoGrabServer
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
"""


# ---- trees ---------------------------------------------------------------

def tree_plan(name, scale):
    """[(relative path, size)] of a tree; the same for the same scale."""
    rng = random.Random("%d-%s" % (SEED, name))  # one stream per tree
    count = lambda n: max(1, int(round(n * scale)))
    small = lambda n, top: [("%s/d%02d/f%05d.dat" % (top, i % 50, i), rng.randint(KIB, 16 * KIB))
                            for i in range(count(n))]
    if name == "small":
        return small(5000, "files")
    if name == "mixed":
        return (small(2000, "small")
                + [("medium/m%d/part%02d.bin" % (i % 4, i), max(KIB, int(4 * MIB * scale)))
                   for i in range(40)]
                + [("big/blob%d.bin" % i, max(KIB, int(36 * MIB * scale))) for i in range(2)])
    if name == "large":
        return [("large%d.bin" % i, max(KIB, int(128 * MIB * scale))) for i in range(2)]
    raise ValueError(name)


def make_tree(root, plan):
    """Writes the plan's files with pseudo-random contents (not compressible)."""
    rng = random.Random(SEED)
    block = rng.randbytes(MIB)
    for rel, size in plan:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            offset = rng.randrange(MIB)
            while size > 0:
                chunk = block[offset:offset + size]
                f.write(chunk)
                size -= len(chunk)
                offset = 0


def tree_ready(data, name, scale):
    root = os.path.join(data, "stub-tree-%s-%g" % (name, scale))
    if not os.path.isfile(os.path.join(root, ".complete")):
        print("generating tree %s (scale %g) in %s (once)" % (name, scale, root), flush=True)
        shutil.rmtree(root, ignore_errors=True)
        make_tree(os.path.join(root, "tree"), tree_plan(name, scale))
        open(os.path.join(root, ".complete"), "w").close()
    return os.path.join(root, "tree")


def tree_size(tree):
    files = [os.path.join(b, n) for b, _, fs in os.walk(tree) for n in fs]
    return len(files), sum(os.path.getsize(p) for p in files)


# ---- installers ----------------------------------------------------------

def pack(quillmar, stub, tree, out, *options):
    # Stored, as the yardsticks store: compression has a bench of its own.
    subprocess.run([quillmar, "pack", tree, "-o", out, "--stub", stub, "--quiet", "--store", *options],
                   check=True)
    return out


def nsis_installer(tree, out, temporary=False):
    """NSIS's amd64 stub, contents stored uncompressed. It installs the tree
    silently into the directory given by /D or, temporary, shows its
    progress page while it writes the tree into a directory under TEMP and
    removes that directory again, then closes by itself."""
    if temporary:
        mode = "AutoCloseWindow true\nPage instfiles\n"
        body = ("  SetOutPath \"$TEMP\\nsis-bench\"\n  File /r \"%s/*\"\n"
                "  SetOutPath \"$TEMP\"\n  RMDir /r \"$TEMP\\nsis-bench\"\n" % tree)
    else:
        mode = "SilentInstall silent\n"
        body = "  SetOutPath \"$INSTDIR\"\n  File /r \"%s/*\"\n" % tree
    script = out + ".nsi"
    with open(script, "w") as f:
        f.write("Unicode true\nTarget amd64-unicode\nSetCompress off\n"
                "RequestExecutionLevel user\n%sName \"Bench\"\nOutFile \"%s\"\n"
                "InstallDir \"C:\\bench\"\nSection\n%sSectionEnd\n" % (mode, out, body))
    subprocess.run(["makensis", "-V1", script], check=True, stdout=subprocess.DEVNULL)
    return out


# ---- measuring -----------------------------------------------------------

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
            time.sleep(0.02)


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def synced():
    subprocess.run(["sync"], check=True)
    return time.monotonic()


class Bench:
    def __init__(self, build, session, work):
        self.quillmar = os.path.join(build, "host", "quillmar")
        self.session, self.work = session, work
        self.peaks = []
        # Memory is sampled only while this is set (the warm-up pass): reading
        # a process's memory map stalls it, so timed runs go unobserved.
        self.sample_memory = False

    def wine(self, exe, args=(), env=None, sample=False):
        """Seconds for one Wine program run to its end; fails on a box or an exit code."""
        start = synced()
        p = self.session.start_program(exe, args, env=env)
        sampler = AnonymousPeak(p.pid) if sample else None
        code = p.wait(timeout=1800)
        elapsed = time.monotonic() - start
        if code != 0 or p.boxes():
            raise RuntimeError("%s %s: exit %r, boxes %r" % (exe, args, code, p.boxes()))
        if sampler:
            sampler.thread.join()
            self.peaks.append(sampler.peak_kib / 1024)
        return elapsed

    def temporary_run(self, exe, sample=False):
        """A run with a fresh, empty TEMP, which must be empty again after it."""
        tmp = fresh_dir(os.path.join(self.work, "tmp"))
        env = {"WINETMP": windows_path(tmp), "WINETEMP": windows_path(tmp)}
        elapsed = self.wine(exe, env=env, sample=sample)
        if os.listdir(tmp):
            raise RuntimeError("temporary run of %s left %r" % (exe, os.listdir(tmp)))
        return elapsed

    def stub_temporary(self, case):
        return self.temporary_run(case["temporary"], sample=self.sample_memory)

    def nsis_temporary(self, case):
        return self.temporary_run(case["nsis temp"])

    def stub_silent(self, case):
        out = fresh_dir(os.path.join(self.work, "out"))
        return self.wine(case["normal"], ["/S", "/D=" + windows_path(out)])

    def nsis(self, case):
        out = fresh_dir(os.path.join(self.work, "out"))
        return self.wine(case["nsis"], ["/S", "/D=" + windows_path(out)])

    def xcopy(self, case):
        out = os.path.join(self.work, "out")
        shutil.rmtree(out, ignore_errors=True)
        return self.wine("xcopy", [windows_path(case["tree"]), windows_path(out),
                                   "/E", "/I", "/Q", "/Y"])

    def native(self, case):
        out = os.path.join(self.work, "out")
        shutil.rmtree(out, ignore_errors=True)
        start = synced()
        subprocess.run([self.quillmar, "extract", case["temporary"], "-C", out, "--quiet"],
                       check=True, stdout=subprocess.DEVNULL)
        return time.monotonic() - start

    def to_dialog(self, case):
        """Seconds from start to the visible install dialog; the run is then ended."""
        start = synced()
        p = self.session.start_program(case["normal"])
        while not self.session.windows(SETUP_TITLE, pid=p.pid):
            if not p.running():
                raise RuntimeError("installer ended before its dialog; boxes %r" % p.boxes())
            time.sleep(0.01)
        elapsed = time.monotonic() - start
        p.kill()
        return elapsed

    def trivial(self, case):
        return self.wine("cmd", ["/c", "exit"])

    def md5sum(self, case):
        start = synced()
        subprocess.run(["md5sum", case["normal"]], check=True, stdout=subprocess.DEVNULL)
        return time.monotonic() - start


CONTENDERS = ["stub", "nsis temp", "stub /S", "nsis /S", "xcopy", "native"]


def start_window_manager(session, work):
    config = os.path.join(work, "twmrc")
    with open(config, "w") as f:
        f.write(TWM_CONFIG)
    wm = subprocess.Popen(["twm", "-f", config],
                          env=dict(os.environ, DISPLAY=session.display, LANG="C", LC_ALL="C"),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    if wm.poll() is not None:
        raise RuntimeError("twm did not start on %s (exit %r)" % (session.display, wm.returncode))
    return wm


def main():
    build = os.path.abspath(sys.argv[1])
    scale = float(os.environ.get("QLM_STUB_BENCH_SCALE", "1"))
    rounds = int(os.environ.get("QLM_STUB_BENCH_ROUNDS", "6"))
    quillmar = os.path.join(build, "host", "quillmar")
    stub = os.path.join(build, "stub", "quillmar-sfx-x64.exe")
    data = os.path.join(build, "bench-data")
    work = fresh_dir(os.path.join(data, "stub-work"))

    cases = {}
    for name in ("small", "mixed", "large"):
        tree = tree_ready(data, name, scale)
        files, size = tree_size(tree)
        cases[name] = {
            "tree": tree, "files": files, "bytes": size,
            "temporary": pack(quillmar, stub, tree, os.path.join(work, name + "-tmp.exe"),
                              "--temporary"),
            "normal": pack(quillmar, stub, tree, os.path.join(work, name + "-normal.exe"),
                           "--install-dir", "C:\\bench"),
            "nsis": nsis_installer(tree, os.path.join(work, name + "-nsis.exe")),
            "nsis temp": nsis_installer(tree, os.path.join(work, name + "-nsis-temp.exe"), True),
        }
        cases[name]["installer_bytes"] = os.path.getsize(cases[name]["normal"])

    times = {(t, c): [] for t in cases
             for c in CONTENDERS + ["dialog", "md5sum", "trivial"]}
    # Kept between runs: the template Wine prefix in it is made only once.
    sessions = os.path.join(data, "stub-sessions")
    with Session("stub-bench", work_root=sessions) as session:
        wm = start_window_manager(session, work)
        desktop = session.start_program("notepad")
        try:
            bench = Bench(build, session, work)
            run = {"stub": bench.stub_temporary, "nsis temp": bench.nsis_temporary,
                   "stub /S": bench.stub_silent, "nsis /S": bench.nsis,
                   "xcopy": bench.xcopy, "native": bench.native}
            # One warm-up pass (page cache, Wine's own files), not timed; the
            # stub's memory is sampled here.
            bench.sample_memory = True
            for name, case in cases.items():
                for contender in CONTENDERS:
                    run[contender](case)
            bench.sample_memory = False
            for r in range(rounds):
                # The order turns every round, so that no contender always
                # follows the same one (page cache, writeback).
                order = CONTENDERS[r % len(CONTENDERS):] + CONTENDERS[:r % len(CONTENDERS)]
                for name, case in cases.items():
                    for contender in order:
                        times[(name, contender)].append(run[contender](case))
                times[("large", "dialog")].append(bench.to_dialog(cases["large"]))
                times[("large", "md5sum")].append(bench.md5sum(cases["large"]))
                times[("large", "trivial")].append(bench.trivial(cases["large"]))
                print("round %d of %d done" % (r + 1, rounds), flush=True)
        finally:
            desktop.kill()
            wm.terminate()
            wm.wait()
    shutil.rmtree(work, ignore_errors=True)

    med = {k: statistics.median(v) for k, v in times.items() if v}
    print()
    print("stub benchmark (x86_64 stub under Wine, twm on Xvfb): medians of %d interleaved rounds, "
          "scale %g" % (rounds, scale))
    ratios = [("stub / nsis temp", "stub", "nsis temp", True),
              ("stub /S / nsis /S", "stub /S", "nsis /S", True),
              ("stub / nsis /S", "stub", "nsis /S", False),
              ("stub / xcopy", "stub", "xcopy", False)]
    header = "| tree | " + " | ".join(CONTENDERS + [r[0] for r in ratios]) + " |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    ok = True
    for name, case in cases.items():
        label = "%s: %d files, %.1f MiB" % (name, case["files"], case["bytes"] / MIB)
        cells = ["%.2f s" % med[(name, c)] for c in CONTENDERS]
        for _, ours, theirs, judged in ratios:
            ratio = med[(name, ours)] / med[(name, theirs)]
            ok &= ratio <= TARGET_NSIS or not judged
            cells.append("%.2f" % ratio)
        print("| %s | %s |" % (label, " | ".join(cells)))
    dialog, md5 = med[("large", "dialog")], med[("large", "md5sum")]
    ok &= dialog / md5 <= TARGET_DIALOG
    print("time to the install dialog, %.0f MiB installer: %.2f s | md5sum of it %.2f s -> %.2f x "
          "(target <= %.1f)" % (cases["large"]["installer_bytes"] / MIB, dialog, md5, dialog / md5,
                               TARGET_DIALOG))
    print("  (a trivial Wine program, cmd /c exit, start to end: %.2f s)" % med[("large", "trivial")])
    print("stub peak private memory during temporary runs (warm-up pass): %.1f MiB"
          % max(bench.peaks))
    print("targets (each of our runs / NSIS's doing the same <= %.1f on every tree, "
          "dialog <= %.1f x md5sum): %s"
          % (TARGET_NSIS, TARGET_DIALOG, "met" if ok else "MISSED"))


if __name__ == "__main__":
    main()
