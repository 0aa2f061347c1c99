"""Wine harness for the stub's end-to-end tests.

A Session owns one private X display (Xvfb), one Wine prefix (a hard-linked
copy of a template prefix, so sessions never share a wineserver) and one work
directory. It runs Windows programs under 64-bit Wine with message boxes
traced (WINEDEBUG=trace+msgbox), finds windows by title with xdotool, types
and presses keys, waits for exits with timeouts, takes screenshots, and on
close stops everything it started (wineserver -k, then Xvfb) and removes its
files, also when a test fails. Sessions left behind by a killed test run are
reaped by the next session.

Options: Session(unprivileged=True) runs Wine as the user "nobody" with a
prefix that user owns (as root, Wine ignores the read-only attribute).

Environment: QLM_STUB_WORK (work root; default: a temp dir), QLM_WINE (the
wine64 loader), QLM_KEEP_SESSION=1 (keep the work directory for a post mortem).

Command line (for ctest): python3 qlm_harness.py [--unprivileged]
[--timeout S] [--env NAME=VALUE]... -- program.exe [args]: runs one program
in a fresh session and exits with its exit code.
"""

import atexit
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
WINE = os.environ.get('QLM_WINE') or '/usr/lib/wine/wine64'
WINESERVER = '/usr/lib/wine/wineserver64'
if not os.path.exists(WINESERVER):
    WINESERVER = shutil.which('wineserver') or 'wineserver'
UNPRIVILEGED_USER = 'nobody'
DEFAULT_TIMEOUT = 30.0
# Wine needs a moment after a window takes the focus before keys reach it.
FOCUS_SETTLE_SECONDS = 0.3


class HarnessError(AssertionError):
    """A step of the harness did not happen in time or failed."""


def windows_path(unix_path):
    """The path as a Windows program sees it (Wine maps drive Z: to /)."""
    return 'Z:' + os.path.abspath(unix_path).replace('/', '\\')


def _decode_wine_string(text):
    """Decodes the body of a Wine debug string (L"..."). Wine writes every
    other character as a backslash and four hex digits, the UTF-16 code unit
    ('\\00fc' for u-umlaut); that form is tried first, so that '\\00fc' is
    not read as a 0 character followed by '0fc'."""
    out, i = [], 0
    simple = {'n': '\n', 'r': '\r', 't': '\t', '\\': '\\', '"': '"', '0': '\0'}
    while i < len(text):
        c = text[i]
        if c == '\\' and re.match(r'[0-9a-fA-F]{4}', text[i + 1:i + 5]):
            out.append(chr(int(text[i + 1:i + 5], 16)))
            i += 5
            continue
        if c == '\\' and i + 1 < len(text):
            n = text[i + 1]
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
            if n == 'x' and re.match(r'[0-9a-fA-F]{2}', text[i + 2:i + 4]):
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
            if n == 'u' and re.match(r'[0-9a-fA-F]{4}', text[i + 2:i + 6]):
                out.append(chr(int(text[i + 2:i + 6], 16)))
                i += 6
                continue
        out.append(c)
        i += 1
    return ''.join(out)


_BOX_LINE = re.compile(r'MSGBOX_OnInit\s+L?"(.*)"\s*$')


def message_boxes_in(stderr_text):
    """Every message-box text that Wine traced, in order."""
    boxes = []
    for line in stderr_text.splitlines():
        m = _BOX_LINE.search(line)
        if m:
            boxes.append(_decode_wine_string(m.group(1)))
    return boxes


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _is_root():
    return os.geteuid() == 0


class WineProcess:
    """One program started under Wine in a session."""

    def __init__(self, session, popen, stderr_path, name):
        self.session = session
        self.popen = popen
        self.stderr_path = stderr_path
        self.name = name

    @property
    def pid(self):
        return self.popen.pid

    def stderr(self):
        with open(self.stderr_path, 'rb') as f:
            return f.read().decode('latin-1')

    def boxes(self):
        """Texts of the message boxes this process has shown so far."""
        return message_boxes_in(self.stderr())

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the exit and returns the exit code; kills the program
        and raises HarnessError when it does not end in time."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise HarnessError('%s did not exit within %ss; message boxes: %r'
                               % (self.name, timeout, self.boxes()))

    def kill(self):
        if self.running():
            self.popen.kill()
            try:
                self.popen.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass

    def wait_box(self, fragment='', count=1, timeout=DEFAULT_TIMEOUT):
        """Waits until at least count boxes containing fragment were shown
        (or the process ended) and returns all box texts."""
        deadline = time.time() + timeout
        while True:
            boxes = self.boxes()
            if len([b for b in boxes if fragment in b]) >= count:
                return boxes
            if not self.running() or time.time() > deadline:
                raise HarnessError('%s: no message box containing %r; boxes: %r, exit: %r'
                                   % (self.name, fragment, boxes, self.popen.poll()))
            time.sleep(0.1)


class Session:
    """A private display, Wine prefix and work directory; use with `with`."""

    def __init__(self, name='session', unprivileged=False, work_root=None,
                 screen='1024x768x24'):
        self.name = re.sub(r'[^A-Za-z0-9_.-]', '_', name)
        self.user = UNPRIVILEGED_USER if unprivileged and _is_root() else None
        self.unprivileged = unprivileged
        self.work_root = work_root or os.environ.get('QLM_STUB_WORK') or \
            os.path.join(tempfile.gettempdir(), 'qlm-stub-work')
        self.screen = screen
        self.workdir = None
        self.prefix = None
        self.display = None
        self.home = None
        self._xvfb = None
        self._processes = []
        self._started = False

    # ---- lifecycle -------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    @classmethod
    def for_test_class(cls, test_class, name, **options):
        """Starts a session for a unittest class, closed after its last test
        (also when its setUpClass fails later on)."""
        session = cls(name, **options)
        test_class.addClassCleanup(session.close)
        session.start()
        return session

    def start(self):
        # A test run stopped with SIGTERM (a ctest timeout) still cleans up:
        # the interrupt ends the tests, the exit handler stops the session.
        if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
            signal.signal(signal.SIGTERM, _interrupt)
        atexit.register(self.close)
        os.makedirs(self.work_root, exist_ok=True)
        os.chmod(self.work_root, 0o755)
        _reap_stale_sessions(self.work_root)
        self.workdir = tempfile.mkdtemp(prefix=self.name + '-', dir=self.work_root)
        os.chmod(self.workdir, 0o755)
        self._started = True
        self._write_record()
        self.home = os.path.join(self.workdir, 'home')
        os.mkdir(self.home)
        if self.user:
            shutil.chown(self.workdir, self.user)
            shutil.chown(self.home, self.user)
        template = self._template_ready()
        self.prefix = os.path.join(self.workdir, 'prefix')
        # Hard links: a copy in well under a second, sharing the DLLs;
        # Wine replaces its registry files rather than rewriting them.
        self._run_as(['cp', '-al', template, self.prefix], check=True)
        self._start_xvfb()
        self._write_record()
        # One wineserver for the whole session: programs start faster, and
        # close() stops it with everything it runs.
        # It daemonizes; its output must not hold a pipe of ours open.
        subprocess.run(self._as_user([WINESERVER, '-p']), env=self.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def close(self):
        if not self._started:
            return
        for p in self._processes:
            p.kill()
        if self.prefix and os.path.isdir(self.prefix):
            self._run_as([WINESERVER, '-k'], env=self.env(), check=False, timeout=30)
            self._run_as([WINESERVER, '-w'], env=self.env(), check=False, timeout=30)
        if self._xvfb and self._xvfb.poll() is None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait()
        if self.workdir and not os.environ.get('QLM_KEEP_SESSION'):
            _remove_tree(self.workdir)
        self._started = False

    def _write_record(self):
        record = {'owner': os.getpid(), 'prefix': self.prefix, 'user': self.user,
                  'xvfb': self._xvfb.pid if self._xvfb else None}
        with open(os.path.join(self.workdir, 'session.json'), 'w') as f:
            json.dump(record, f)

    def _template_ready(self):
        """A template prefix for this user, created once (under a lock)."""
        base = os.path.join(self.work_root, 'template-' + (self.user or 'self'))
        os.makedirs(base, exist_ok=True)
        if self.user:
            shutil.chown(base, self.user)
        template = os.path.join(base, 'prefix')
        script = ('source "%s/tests/wine/wine-env.sh" && qlm_wine_prefix_ready'
                  % TOP)
        env = dict(self.env(prefix=template), QLM_WINEPREFIX=template)
        env.pop('DISPLAY', None)
        self._run_as(['bash', '-c', script], env=env, check=True, timeout=300)
        return template

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        self._xvfb = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_fd), '-screen', '0', self.screen,
             '-nolisten', 'tcp', '-ac'],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_fd)
        number = b''
        deadline = time.time() + 20
        while not number.endswith(b'\n') and time.time() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip().isdigit():
            raise HarnessError('Xvfb did not start')
        self.display = ':' + number.strip().decode()

    # ---- running programs ------------------------------------------------

    def env(self, prefix=None, extra=None):
        """The environment of a Wine program in this session."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith('WINE') and k not in ('TMP', 'TEMP')}
        env.update({
            'WINEPREFIX': prefix or self.prefix or '',
            'WINEARCH': 'win64',
            'WINEDEBUG': 'fixme-all,trace+msgbox',
            'WINEDLLOVERRIDES': 'mscoree,mshtml=',
            'LANG': 'C.UTF-8',
        })
        if self.display:
            env['DISPLAY'] = self.display
        if self.home:
            env['HOME'] = self.home
        if extra:
            env.update(extra)
        return env

    def _as_user(self, argv):
        if not self.user:
            return argv
        return ['setpriv', '--reuid=' + self.user, '--regid=nogroup',
                '--clear-groups', '--'] + argv

    def _run_as(self, argv, env=None, check=True, timeout=120):
        result = subprocess.run(self._as_user(argv), env=env or self.env(),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise HarnessError('%s failed: %s' % (argv, result.stdout.decode(errors='replace')))
        return result

    def start_program(self, exe, args=(), env=None, cwd=None, stdout=subprocess.DEVNULL,
                      address_space=None):
        """Starts exe (a Unix path) under Wine and returns a WineProcess.
        env adds variables (WINETMP / WINETEMP set the program's TMP / TEMP);
        address_space bounds the Wine process's virtual memory (bytes)."""
        log = tempfile.NamedTemporaryFile(prefix='wine-', suffix='.log',
                                          dir=self.workdir, delete=False)
        limit = ['prlimit', '--as=%d' % address_space, '--'] if address_space else []
        argv = self._as_user(limit + [WINE, exe] + list(args))
        popen = subprocess.Popen(argv, env=self.env(extra=env), cwd=cwd or self.workdir,
                                 stdin=subprocess.DEVNULL, stdout=stdout,
                                 stderr=log)
        log.close()
        process = WineProcess(self, popen, log.name, os.path.basename(exe))
        self._processes.append(process)
        return process

    def workpath(self, *parts):
        """A path inside the work directory (readable by the Wine user)."""
        return os.path.join(self.workdir, *parts)

    def make_dir(self, *parts):
        """Creates a directory in the work directory owned by the Wine user."""
        path = self.workpath(*parts)
        os.makedirs(path, exist_ok=True)
        if self.user:
            shutil.chown(path, self.user)
        return path

    def give(self, path):
        """Hands a file or tree that the test made to the Wine user."""
        if self.user:
            subprocess.run(['chown', '-R', self.user, path], check=True)
        return path

    # ---- windows and keys ------------------------------------------------

    def _xdotool(self, *args, check=False):
        result = subprocess.run(['xdotool'] + list(args), env=self.env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if check and result.returncode != 0:
            raise HarnessError('xdotool %s failed: %s' % (args, result.stderr.decode()))
        return result.stdout.decode().split()

    def windows(self, title, pid=None):
        """Ids of the visible windows whose title is exactly title (and, when
        pid is given, that belong to that program: xdotool's search matches
        any of its conditions unless told --all)."""
        args = ['search', '--onlyvisible', '--name', '^%s$' % re.escape(title)]
        if pid is not None:
            args[1:1] = ['--all', '--pid', str(pid)]
        return [int(w) for w in self._xdotool(*args)]

    def window_title(self, window):
        names = self._xdotool('getwindowname', str(window))
        return ' '.join(names)

    def wait_window(self, title, timeout=DEFAULT_TIMEOUT, process=None, pid=None):
        """Waits until a window with this title (of the program with this
        Unix pid, if given) is visible; returns the newest."""
        deadline = time.time() + timeout
        while True:
            found = self.windows(title, pid)
            if found:
                return max(found)
            if process is not None and not process.running():
                raise HarnessError('%s ended (exit %r) before window %r appeared; boxes: %r'
                                   % (process.name, process.popen.poll(), title, process.boxes()))
            if time.time() > deadline:
                raise HarnessError('no window %r within %ss' % (title, timeout))
            time.sleep(0.2)

    def wait_window_gone(self, window, title, timeout=DEFAULT_TIMEOUT):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if window not in self.windows(title):
                return
            time.sleep(0.2)
        raise HarnessError('window %r (%s) still shown after %ss' % (title, window, timeout))

    def press(self, window, key):
        """Focuses window, gives Wine a moment to make it the active window
        (a key that arrives before that is lost), then presses key (e.g.
        Return, Escape, Tab)."""
        self._xdotool('windowfocus', '--sync', str(window), check=True)
        time.sleep(FOCUS_SETTLE_SECONDS)
        self._xdotool('key', '--clearmodifiers', key, check=True)

    def press_until_gone(self, window, title, key, timeout=DEFAULT_TIMEOUT, attempts=3):
        """Presses key in window until the window closes; a key press that
        got lost (focus not yet taken) is repeated a few times."""
        for attempt in range(attempts):
            try:
                self.press(window, key)
            except HarnessError:
                if window not in self.windows(title):
                    return  # it closed in the meantime
                raise
            try:
                self.wait_window_gone(window, title, timeout=timeout / attempts)
                return
            except HarnessError:
                if attempt == attempts - 1:
                    raise

    def type_text(self, window, text):
        """Focuses window and types text (into its focused control)."""
        self._xdotool('windowfocus', '--sync', str(window), check=True)
        time.sleep(FOCUS_SETTLE_SECONDS)
        self._xdotool('type', '--delay', '20', '--', text, check=True)

    def answer_box(self, process, fragment, key='Return', caption='Quillmar exception',
                   timeout=DEFAULT_TIMEOUT):
        """Waits for process's next box containing fragment, presses key in
        it (Return = OK/Yes, Escape = cancel/No) and returns the box's text."""
        answered = getattr(process, '_answered', 0)
        boxes = process.wait_box(fragment, count=answered + 1, timeout=timeout)
        window = self.wait_window(caption, timeout=timeout, process=process, pid=process.pid)
        self.press_until_gone(window, caption, key, timeout=timeout)
        process._answered = answered + 1
        return [b for b in boxes if fragment in b][answered]

    def screenshot(self, path):
        """Saves a PNG of the whole display."""
        subprocess.run(['import', '-display', self.display, '-window', 'root', path],
                       check=True, timeout=60)
        return path


# What Wine's loader prints when it could not set up the process at all.
WINE_START_FAILURE = 'failed to map the shared user data'


def _interrupt(*_):
    raise KeyboardInterrupt('terminated')


def _remove_tree(path):
    def retry(func, p, _):
        os.chmod(p, 0o700)
        func(p)
    shutil.rmtree(path, onerror=retry)


def _unmount_below(path):
    """Lazily unmounts what a killed test left mounted below path (a small
    disk, a gated installer), deepest first, so that it can be removed."""
    try:
        with open('/proc/self/mounts') as f:
            points = [line.split()[1].replace('\\040', ' ') for line in f]
    except OSError:
        return
    below = [p for p in points if p.startswith(path.rstrip('/') + '/')]
    for point in sorted(below, key=len, reverse=True):
        subprocess.run(['umount', '-l', point], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def _reap_stale_sessions(work_root):
    """Stops the display and wineserver of sessions whose test died."""
    for entry in os.listdir(work_root):
        record_path = os.path.join(work_root, entry, 'session.json')
        try:
            with open(record_path) as f:
                record = json.load(f)
        except (OSError, ValueError):
            continue
        if _pid_alive(record.get('owner', 0)):
            continue
        xvfb = record.get('xvfb')
        if xvfb and _pid_alive(xvfb):
            try:
                with open('/proc/%d/cmdline' % xvfb, 'rb') as f:
                    if f.read().startswith(b'Xvfb'):
                        os.kill(xvfb, signal.SIGTERM)
            except OSError:
                pass
        prefix = record.get('prefix')
        if prefix and os.path.isdir(prefix):
            argv = [WINESERVER, '-k']
            if record.get('user'):
                argv = ['setpriv', '--reuid=' + record['user'], '--regid=nogroup',
                        '--clear-groups', '--'] + argv
            subprocess.run(argv, env=dict(os.environ, WINEPREFIX=prefix),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        _unmount_below(os.path.join(work_root, entry))
        _remove_tree(os.path.join(work_root, entry))


def main(argv):
    """Runs one program in a fresh session; its exit code becomes ours."""
    import argparse
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--unprivileged', action='store_true')
    parser.add_argument('--timeout', type=float, default=600)
    parser.add_argument('--env', action='append', default=[])
    parser.add_argument('--name', default='run')
    parser.add_argument('program')
    parser.add_argument('args', nargs=argparse.REMAINDER)
    options = parser.parse_args(argv)
    extra = dict(e.split('=', 1) for e in options.env)
    program = os.path.abspath(options.program)
    with Session(options.name, unprivileged=options.unprivileged) as session:
        # Run a private copy: the Wine user may not read the build tree's
        # files, and the program may write beside itself.
        copy = session.workpath(os.path.basename(program))
        shutil.copy(program, copy)
        session.give(copy)
        # Wine's loader now and then fails to map its shared user data page
        # before the program starts (the address is taken under load): the
        # program never ran, so it is started again.
        for attempt in range(3):
            p = session.start_program(copy, options.args, env=extra, stdout=None)
            try:
                code = p.wait(options.timeout)
            finally:
                sys.stderr.write(''.join(l for l in p.stderr().splitlines(True)
                                         if 'fixme' not in l))
            if WINE_START_FAILURE not in p.stderr():
                break
    return code


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
