"""Shared pieces of the stub's extraction, dialog and cleanup tests.

Paths of the programs come from the environment (set by CTest): QLM_STUB
(the x86_64 stub), QLM_TOOL (build/host/quillmar), QLM_MAKE_INSTALLER (the
native test-installer builder) and QLM_TEST_BIN (where the Windows helpers
qlm_file_probe.exe and qlm_fake_program.exe are).
"""

import os
import random
import shutil
import subprocess
import time
import unittest

from qlm_harness import Session, windows_path

SETUP_TITLE = 'Quillmar Setup'
EXCEPTION_CAPTION = 'Quillmar exception'
SETUP_TEXT = ('Setup will install %s to the following directory, '
              'which will be created if necessary.')
QUESTION = "Path: %s\r\ndoesn't exist. Do you wish to create it?"

FILE_ATTRIBUTE_READONLY = 0x1
FILE_ATTRIBUTE_HIDDEN = 0x2
FILE_ATTRIBUTE_SYSTEM = 0x4
FILE_ATTRIBUTE_DIRECTORY = 0x10
FILE_ATTRIBUTE_ARCHIVE = 0x20


HELPERS = {'QLM_FILE_PROBE': 'qlm_file_probe.exe', 'QLM_FAKE_PROGRAM': 'qlm_fake_program.exe',
           'QLM_FILE_HOLDER': 'qlm_file_holder.exe', 'QLM_SHORTCUT_READER': 'qlm_shortcut_reader.exe'}


def program(name):
    """The path of a program the tests need; skips the test when missing."""
    if name in HELPERS:
        path = os.path.join(os.environ.get('QLM_TEST_BIN', ''), HELPERS[name])
    else:
        path = os.environ.get(name)
    if not path or not os.path.exists(path):
        raise unittest.SkipTest('%s is not set or missing: %r' % (name, path))
    return path


def random_bytes(size, seed):
    """Reproducible contents: the same seed always gives the same bytes."""
    return random.Random(seed).getrandbits(8 * size).to_bytes(size, 'little') if size else b''


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    return path


def read_file(path):
    with open(path, 'rb') as f:
        return f.read()


def filetime(year_offset_seconds):
    """A FILETIME some seconds after 2001-01-01, a whole second."""
    return (126227808000000000 + year_offset_seconds * 10000000)


class StubSession(Session):
    """A harness session with the helpers this suite needs."""

    def installer_from_tree(self, tree, name, *options):
        """Packs tree with the tool and the x86_64 stub into the work dir."""
        out = self.workpath(name)
        subprocess.run([program('QLM_TOOL'), 'pack', tree, '-o', out, '--stub',
                        program('QLM_STUB'), '-q'] + list(options), check=True)
        return self.give(out)

    def installer_from_manifest(self, name, settings, dirs, files, encoding='latin-1'):
        """Builds an installer the tool would not make. settings: a dict of
        flags/name/installdir/run (and utf8: 1 for UTF-8 names); dirs: table
        entries after the root; files: tuples (dir_index, attributes,
        creation, access, write, contents bytes or None for empty, name).
        The texts are stored in encoding ('utf-8' with utf8 set)."""
        out = self.workpath(name)
        lines = ['stub\t' + program('QLM_STUB'), 'output\t' + out]
        lines += ['%s\t%s' % item for item in settings.items()]
        lines += ['dir\t' + d for d in dirs]
        for n, (index, attrs, created, accessed, written, data, fname) in enumerate(files):
            source = '-'
            if data is not None:
                source = write_file(self.workpath('manifests', '%s-%d' % (name, n)), data)
            lines.append('\t'.join(['file', str(index), hex(attrs), str(created),
                                    str(accessed), str(written), source, fname]))
        manifest = write_file(self.workpath('manifests', name + '.manifest'),
                              ('\n'.join(lines) + '\n').encode(encoding))
        subprocess.run([program('QLM_MAKE_INSTALLER'), manifest], check=True)
        return self.give(out)

    def helper(self, env_name):
        """A copy of a Windows helper in the work directory, where the Wine
        user can run it whoever built it."""
        copy = self.workpath('bin', os.path.basename(program(env_name)))
        if not os.path.exists(copy):
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copy(program(env_name), copy)
            self.give(os.path.dirname(copy))
        return copy

    def helper_output(self, env_name, args):
        """Runs a Windows helper; returns its standard output as text."""
        p = self.start_program(self.helper(env_name), args, stdout=subprocess.PIPE)
        out, _ = p.popen.communicate(timeout=60)
        return out.decode('utf-8')

    def stat(self, *unix_paths):
        """{unix path: (attributes, access, write) or None when missing}."""
        out = self.helper_output('QLM_FILE_PROBE', ['stat'] + [windows_path(p) for p in unix_paths])
        result = {}
        for path, line in zip(unix_paths, out.splitlines()):
            fields = line.split('\t')
            result[path] = None if fields[1] == 'missing' else \
                (int(fields[1], 16), int(fields[2]), int(fields[3]))
        return result

    def dialog_texts(self):
        """(explanatory text, edit field) of the open install dialog."""
        lines = self.helper_output('QLM_FILE_PROBE', ['dialog', SETUP_TITLE]).split('\r\n')
        return lines[0], lines[1]

    def fake_program_copy(self, tree, name='qlm_fake_program.exe'):
        """Puts the fake program into a source tree."""
        os.makedirs(tree, exist_ok=True)
        return shutil.copy(self.helper('QLM_FAKE_PROGRAM'), os.path.join(tree, name))

    def open_dialog(self, installer, args=(), env=None, cwd=None):
        """Starts installer and waits for its install dialog; (process, window)."""
        p = self.start_program(installer, args, env=env, cwd=cwd)
        self.wait_for(lambda: self.windows(SETUP_TITLE, pid=p.pid) or not p.running())
        windows = self.windows(SETUP_TITLE, pid=p.pid)
        if not windows:
            raise AssertionError('no install dialog; exit %r, boxes %r' % (p.popen.poll(), p.boxes()))
        return p, windows[0]

    def answer_box(self, process, dialog, key='Return', caption=EXCEPTION_CAPTION):
        """Waits for the process's next message box, presses key in it ('y',
        'n', Return) and returns its text. The install dialog is never taken
        for the box, also when a search by title briefly names it."""
        claimed = getattr(process, 'claimed_boxes', 0)
        shown = lambda: [w for w in self.windows(caption, pid=process.pid) if w != dialog]
        self.wait_for(lambda: (shown() and len(process.boxes()) > claimed)
                      or not process.running())
        if not shown():
            raise AssertionError('no box; exit %r, boxes %r' % (process.popen.poll(), process.boxes()))
        text = process.boxes()[claimed]
        process.claimed_boxes = claimed + 1
        box = shown()[0]
        self.press(box, key)
        self.wait_for(lambda: box not in shown())
        return text

    def wait_boxes(self, process, timeout=60.0, exit_value=0):
        """Lets the run end, pressing OK in each error box it shows; returns
        the texts of all its boxes. The exit value must be exit_value."""
        deadline = time.time() + timeout
        while process.running():
            if time.time() > deadline:
                process.kill()
                raise AssertionError('run did not end; boxes %r' % process.boxes())
            if len(process.boxes()) > getattr(process, 'claimed_boxes', 0) and \
                    self.windows(EXCEPTION_CAPTION, pid=process.pid):
                self.answer_box(process, None)
            time.sleep(0.2)
        if process.popen.returncode != exit_value:
            raise AssertionError('exit value %r, not %r; boxes %r'
                                 % (process.popen.returncode, exit_value, process.boxes()))
        return process.boxes()

    def run_to_end(self, installer, args=(), exit_value=0, env=None, cwd=None, timeout=60.0):
        """Runs installer to its end, pressing OK in each error box it shows,
        and returns the process (its boxes(), its stderr()). The exit value
        must be exit_value."""
        process = self.start_program(installer, args, env=env, cwd=cwd)
        self.wait_boxes(process, timeout, exit_value)
        return process

    def replace_path(self, window, text):
        """Selects the whole edit field, as a user would, and types text."""
        self.press(window, 'End')
        self.press(window, 'shift+Home')
        self.type_text(window, text)

    def wait_for(self, condition, timeout=30.0):
        """Polls condition until it holds; fails the test after timeout."""
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                raise AssertionError('condition not met within %ss' % timeout)
            time.sleep(0.2)


def mount_small_filesystem(test, path, size):
    """Mounts a tmpfs of size (a mount option such as '64k' or '64m') at path
    for the rest of test, as a disk that fills up; skips the test when it
    cannot mount. Its capacity counts whole pages: a file of one byte takes
    4 KiB."""
    os.makedirs(path, exist_ok=True)
    result = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=%s,mode=0777' % size, 'tmpfs',
                             path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        test.skipTest('cannot mount a small file system: %s' % result.stdout.decode())
    test.addCleanup(subprocess.run, ['umount', '-l', path])
    return path


def available_bytes(path):
    """Bytes free for an unprivileged user on path's file system."""
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


def fill_up(path):
    """Writes a file at path until its disk is full."""
    with open(path, 'wb', buffering=0) as f:
        chunk = b'\0' * 65536
        try:
            while True:
                f.write(chunk)
        except OSError:
            pass
        try:
            while True:
                f.write(b'\0')
        except OSError:
            pass


def grouped(n):
    """A byte count as the stub writes it: '52,428,800'."""
    return '{:,}'.format(n)


def tree_listing(root):
    """Every directory and file below root, as sorted relative paths
    ('/'-separated, directories ending in '/')."""
    found = []
    for base, dirs, files in os.walk(root):
        rel = os.path.relpath(base, root)
        prefix = '' if rel == '.' else rel + '/'
        found += [prefix + d + '/' for d in dirs] + [prefix + f for f in files]
    return sorted(found)


def log_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, 'rb') as f:
        return f.read().decode('latin-1').splitlines()
