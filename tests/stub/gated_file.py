"""A gate in front of the installer's bytes, so that a test can hold the
stub's reads of one region until it has seen what it waits for.

GatedDirectory serves the files of a directory read-only from a FUSE mount:
every read that touches the gated range of bytes waits until the test opens
the gate (reads elsewhere go through at once). The stub reads its installer
with ordinary file reads (and page faults of its mapping), so the digest
check, which reads the whole file in order, cannot end before the gate is
open: "the check is still running" becomes a state the test sets, not a
race it hopes to win.

The server is this file run as a script by Debian's own interpreter, which
has the python3-fusepy package (the tests' interpreter may not). A test
that cannot mount (no /dev/fuse, not root, no fusepy) is skipped with the
reason.

Server command line: gated_file.py SOURCE MOUNTPOINT START END; the gate
opens when a byte arrives on (or the test closes) standard input; it
prints "ready" once mounted and "held <offset>" for the first read it holds.
"""

import os
import subprocess
import sys
import threading
import unittest

SYSTEM_PYTHON = '/usr/bin/python3'


class GatedDirectory:
    """Serves source at mountpoint with reads of [start, end) held until
    open_gate(); use with `with` (or close()), which opens the gate and
    unmounts."""

    def __init__(self, source, mountpoint, start, end):
        self.mountpoint = mountpoint
        self._server = None
        reason = _cannot_mount_reason()
        if reason:
            raise unittest.SkipTest(reason)
        os.makedirs(mountpoint, exist_ok=True)
        self._server = subprocess.Popen(
            [SYSTEM_PYTHON, '-B', os.path.abspath(__file__), source, mountpoint,
             str(start), str(end)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._lines = []
        self._seen = threading.Condition()
        threading.Thread(target=self._read_output, daemon=True).start()
        if not self._wait_line('ready', 60):
            output = '\n'.join(self._lines)
            self.close()
            raise unittest.SkipTest('cannot mount a FUSE file system: %s' % output)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def path(self, name):
        return os.path.join(self.mountpoint, name)

    def wait_held(self, timeout=60):
        """True once a read has reached the gate and waits there."""
        return self._wait_line('held', timeout)

    def open_gate(self):
        if self._server and self._server.stdin and not self._server.stdin.closed:
            self._server.stdin.close()

    def close(self):
        if not self._server:
            return
        self.open_gate()
        subprocess.run(['umount', '-l', self.mountpoint], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            self._server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self._server.kill()
            self._server.wait()
        self._server = None

    def _read_output(self):
        for raw in self._server.stdout:
            with self._seen:
                self._lines.append(raw.decode(errors='replace').rstrip('\n'))
                self._seen.notify_all()
        with self._seen:
            self._lines.append('<server ended>')
            self._seen.notify_all()

    def _wait_line(self, prefix, timeout):
        with self._seen:
            self._seen.wait_for(lambda: any(l.startswith(prefix) or l == '<server ended>'
                                            for l in self._lines), timeout)
            return any(l.startswith(prefix) for l in self._lines)


def _cannot_mount_reason():
    if not os.path.exists('/dev/fuse'):
        return 'no /dev/fuse'
    if os.geteuid() != 0:
        return 'mounting a FUSE file system for other users needs root'
    if not os.path.exists(SYSTEM_PYTHON):
        return 'no %s to run the FUSE server' % SYSTEM_PYTHON
    probe = subprocess.run([SYSTEM_PYTHON, '-c', 'import fusepy'], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return '%s cannot import fusepy (Debian package python3-fusepy)' % SYSTEM_PYTHON
    return None


def _serve(source, mountpoint, start, end):
    import errno
    import fusepy

    gate = threading.Event()

    def wait_for_gate_input():
        sys.stdin.buffer.read(1)  # a byte or the end of input
        gate.set()

    threading.Thread(target=wait_for_gate_input, daemon=True).start()
    held = threading.Lock()
    announced = []

    class Gated(fusepy.Operations):
        def init(self, path):
            print('ready', flush=True)

        def _real(self, path):
            return os.path.join(source, path.lstrip('/'))

        def getattr(self, path, fh=None):
            try:
                st = os.lstat(self._real(path))
            except FileNotFoundError:
                raise fusepy.FuseOSError(errno.ENOENT)
            keys = ('st_mode', 'st_size', 'st_nlink', 'st_uid', 'st_gid',
                    'st_atime', 'st_mtime', 'st_ctime')
            return {k: getattr(st, k) for k in keys}

        def readdir(self, path, fh):
            return ['.', '..'] + os.listdir(self._real(path))

        def open(self, path, flags):
            if flags & (os.O_WRONLY | os.O_RDWR):
                raise fusepy.FuseOSError(errno.EROFS)
            return os.open(self._real(path), os.O_RDONLY)

        def read(self, path, size, offset, fh):
            if offset < end and offset + size > start and not gate.is_set():
                with held:
                    if not announced:
                        announced.append(offset)
                        print('held %d' % offset, flush=True)
                gate.wait()
            return os.pread(fh, size, offset)

        def release(self, path, fh):
            os.close(fh)

    fusepy.FUSE(Gated(), mountpoint, foreground=True, ro=True, allow_other=True,
                nothreads=False)


if __name__ == '__main__':
    _serve(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
