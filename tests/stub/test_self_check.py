"""The stub's self-check end to end under Wine: a packed installer passes it
and goes on to the install-location dialog; a damaged or malformed copy, and
the bare stub, show exactly one integrity box, write nothing and exit 2;
unknown arguments change nothing; the installer cannot be changed or deleted while
it runs; one over 2 GiB installs within a bounded address space; a
comctl32.dll planted beside the stub is not loaded."""

import hashlib
import os
import shutil
import subprocess
import unittest

import qlm_harness
import stub_archive as sa
from qlm_harness import windows_path

SETUP_TITLE = 'Quillmar Setup'
INSTALL_DIR = 'C:\\QlmSelfCheckTarget'
# The address space the Wine process of a bounded run may use: Wine's own
# reservations take about 1.9 GB of it, the rest holds the stub's buffers
# but no view of an installer of 2 GiB.
BOUNDED_ADDRESS_SPACE = 3 << 30
TREE = {'readme.txt': b'hello\r\n', 'docs/guide.txt': b'guide ' * 900, 'empty/': None}


def snapshot(root):
    """Every path under root with its size."""
    found = {}
    for base, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(base, name)
            found[os.path.relpath(path, root)] = os.path.getsize(path)
    return found


class SelfCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = qlm_harness.Session.for_test_class(cls, 'self-check')
        src = sa.write_tree(cls.session.workpath('src'), TREE)
        cls.normal = sa.pack(src, cls.session.workpath('normal.exe'),
                             '--name', 'Self Check', '--install-dir', INSTALL_DIR)
        cls.temporary = sa.pack(src, cls.session.workpath('temporary.exe'), '--temporary',
                                '--run', 'readme.txt')
        cls.runs = 0

    def new_folder(self):
        """A fresh run folder with a TMP and a current directory inside it."""
        SelfCheckTest.runs += 1
        folder = self.session.workpath('run%d' % self.runs)
        for sub in ('tmp', 'cwd'):
            os.makedirs(os.path.join(folder, sub))
        return folder

    def start(self, data, args=(), appended_zeros=0):
        """Starts a copy of data (and appended_zeros zero bytes, sparse) as
        setup.exe in a fresh folder; returns the process."""
        folder = self.new_folder()
        with open(os.path.join(folder, 'setup.exe'), 'wb') as f:
            f.write(data)
            f.truncate(len(data) + appended_zeros)
        return self.launch(folder, args)

    def launch(self, folder, args=(), address_space=None):
        """Starts folder's setup.exe with folder's TMP and current directory."""
        exe = os.path.join(folder, 'setup.exe')
        tmp = windows_path(os.path.join(folder, 'tmp'))
        p = self.session.start_program(exe, args, env={'WINETMP': tmp, 'WINETEMP': tmp},
                                       cwd=os.path.join(folder, 'cwd'),
                                       address_space=address_space)
        p.before = snapshot(folder)
        p.folder = folder
        return p

    def assert_refused(self, p):
        """One integrity box (no dialog before it), exit 2, nothing written."""
        text = self.session.answer_box(p, sa.INTEGRITY_MESSAGE)
        self.assertEqual(text, sa.INTEGRITY_MESSAGE)
        self.assertEqual(self.session.windows(SETUP_TITLE, p.pid), [])
        self.assertEqual(p.wait(), 2)
        self.assertEqual(p.boxes(), [sa.INTEGRITY_MESSAGE])
        self.assertEqual(snapshot(p.folder), p.before)

    def assert_all_refused(self, cases):
        """Runs every (label, data) in turn and checks each was refused."""
        for label, data in cases:
            with self.subTest(label):
                self.assert_refused(self.start(data))

    def assert_reaches_dialog(self, data, args=()):
        p = self.start(data, args)
        window = self.session.wait_window(SETUP_TITLE, process=p, pid=p.pid)
        self.assertEqual(p.boxes(), [])
        self.session.press(window, 'Escape')  # Cancel: ends without a box
        self.assertEqual(p.wait(), 1)
        self.assertEqual(p.boxes(), [])
        self.assertEqual(snapshot(p.folder), p.before)
        target = os.path.join(self.session.prefix, 'drive_c', INSTALL_DIR[3:])
        self.assertFalse(os.path.exists(target))

    def test_packed_installer_passes_with_unknown_arguments(self):
        # Near misses of the switches are unknown too: without /S they
        # change nothing.
        for args in ([], ['--extract', 'C:\\elsewhere', '-o', '"quoted arg"'],
                     ['/SILENTLY', '-S', '/D', 'C:\\elsewhere', '/LOG', '"/S"x']):
            with self.subTest(args=args):
                self.assert_reaches_dialog(self.normal, args)

    def test_reserved_header_words_may_hold_anything(self):
        # Stored, words 12 to 20 are reserved; in blocks, words 12 to 15
        # describe the blocks and 16 to 20 are.
        stored = sa.pack(self.session.workpath('src'), self.session.workpath('stored.exe'),
                         '--name', 'Self Check', '--install-dir', INSTALL_DIR, '--store')
        cases = [('stored', stored, list(range(0, 11)) + list(range(12, 21))),
                 ('compressed', self.normal, list(range(0, 11)) + list(range(16, 21)))]
        for label, data, words in cases:
            with self.subTest(label):
                for word in words:
                    data = sa.with_header_word(data, word, 0xA5A5A5A5 ^ word)
                self.assert_reaches_dialog(data)

    def test_any_changed_byte_is_refused(self):
        data = self.temporary
        size = len(data)
        payload = sa.header_word(data, sa.PAYLOAD_OFFSET_WORD)
        version_text = data.index('Quillmar self-extracting'.encode('utf-16-le'))
        cases = [
            # The stub has no DOS program: a reserved word of the DOS
            # header, which nothing else reads.
            ('DOS header', 0x30),
            ('version resource', version_text + 2),
            ('stream mask', payload),
            ('stream, default directory', payload + 20),
            ('last content byte', size - sa.TRAILER - 1),
            ('reserved header word 0', size - sa.TRAILER),
            ('PayloadAreaSize', sa.header_offset(data, sa.PAYLOAD_AREA_WORD)),
            ('PayloadOffset', sa.header_offset(data, sa.PAYLOAD_OFFSET_WORD) + 1),
            ('reserved header word 20', size - sa.DIGEST - 4),
            ('first digest byte', size - sa.DIGEST),
            ('last digest byte', size - 1),
        ]
        self.assert_all_refused(
            [(label, sa.flip_byte(data, at)) for label, at in cases] +
            [('last byte cut off', data[:-1]), ('byte appended', data + b'\0')])

    def test_offsets_outside_the_file_are_refused(self):
        data = self.temporary
        size = len(data)
        payload = sa.header_word(data, sa.PAYLOAD_OFFSET_WORD)
        mask = sa.header_word(data[payload:payload + 4] + bytes(96), 0)
        long_string = bytearray(data)
        long_string[payload + 16:payload + 20] = (mask ^ 0x7FFFFFF0).to_bytes(4, 'little')
        self.assertGreater(sa.first_entry_word(data, 1), 0)  # the first file has contents
        self.assert_all_refused([
            ('PayloadOffset at the end', sa.with_header_word(data, sa.PAYLOAD_OFFSET_WORD, size)),
            ('PayloadOffset in the digest',
             sa.with_header_word(data, sa.PAYLOAD_OFFSET_WORD, size - 8)),
            ('PayloadOffset 0xFFFFFFFF',
             sa.with_header_word(data, sa.PAYLOAD_OFFSET_WORD, 0xFFFFFFFF)),
            ('string longer than the file', sa.reseal(long_string)),
            ('DataSize past the end', sa.with_first_entry_word(data, 1, 0x7FFFFFFF)),
            ('DataOffset past the end', sa.with_first_entry_word(data, 2, 0xFFFFFF00)),
        ])

    def test_names_windows_cannot_hold_are_refused(self):
        # Devices, trailing dots and spaces, characters Windows refuses, and a
        # program outside the root: refused before any dialog, so no device
        # is ever opened and nothing is written.
        src = sa.write_tree(self.session.workpath('names-src'),
                            {'conx.txt': b'c', 'auxd/f.txt': b'f', 'run.txt': b'r'})
        data = sa.pack(src, self.session.workpath('names.exe'), '--install-dir', INSTALL_DIR,
                       '--run', 'run.txt')
        cases = [
            ('device file name', b'conx.txt', b'con .txt'),
            ('superscript port', b'conx.txt', b'COM\xb9.txt'),
            ('console input', b'conx.txt', b'CONIN$.x'),
            ('trailing dot', b'conx.txt', b'conx.tx.'),
            ('wildcard', b'conx.txt', b'con*.txt'),
            ('control character', b'conx.txt', b'con\x01.txt'),
            ('separator inside a file name', b'conx.txt', b'co\\x.txt'),
            ('device directory', b'auxd', b'lpt0'),
            ('directory with a trailing dot', b'auxd', b'NUL.'),
            ('program climbing out', b'run.txt', b'..\\a.tx'),
            ('program climbing out with a slash', b'run.txt', b'../a.tx'),
            ('program with a drive', b'run.txt', b'C:\\a.tx'),
            ('program naming a device', b'run.txt', b'nul.txt'),
        ]
        self.assert_all_refused([(label, sa.with_string_replaced(data, old, new))
                                 for label, old, new in cases])

    def test_installer_of_4_gib_or_more_is_refused(self):
        # Exactly 4 GiB appended leaves the low 32 bits of the size, and so
        # the part a 32-bit size covers, as they were.
        p = self.start(self.normal, appended_zeros=1 << 32)
        self.assert_refused(p)

    def test_installer_over_2_gib_installs_in_a_bounded_address_space(self):
        # The stub reads its file through bounded windows: its address space
        # does not grow with the installer. This stands in for the i686 stub,
        # whose 2 to 4 GiB of address space could not hold a view of such a
        # file: 32-bit programs cannot run on this kernel, even under Wine
        # (check_stub_image.py checks that it is large-address aware). The
        # x86_64 stub runs under a bound that leaves room for Wine and the
        # stub but not for the installer, first with a small installer, then
        # with one of 2 GiB and 32 KiB: the same stored archive with a hole
        # of zeros before its file's contents, which straddle the 2 GiB mark
        # (the reader takes offsets as they are). Its digest is hashed once.
        contents = hashlib.shake_256(b'beyond 2 GiB').digest(64 << 10)
        src = sa.write_tree(self.session.workpath('gap-src'), {'data.bin': contents})
        small = sa.pack(src, self.session.workpath('gap-small.exe'), '--store')
        cases = [
            ('small', lambda exe: shutil.copyfile(self.session.workpath('gap-small.exe'), exe)),
            ('over 2 GiB', lambda exe: sa.write_with_gap(small, exe, (1 << 31) - (32 << 10))),
        ]
        for label, write in cases:
            with self.subTest(label):
                folder = self.new_folder()
                exe = os.path.join(folder, 'setup.exe')
                write(exe)
                target = os.path.join(folder, 'target')
                p = self.launch(folder, ['/S', '/D=' + windows_path(target)],
                                address_space=BOUNDED_ADDRESS_SPACE)
                self.assertEqual(p.wait(timeout=300), 0, p.stderr()[-2000:])
                with open(os.path.join(target, 'data.bin'), 'rb') as f:
                    self.assertEqual(f.read(), contents)
                os.remove(exe)

    def test_installer_cut_while_it_runs_is_a_read_error(self):
        # Windows keeps others from writing the open installer; the Linux
        # side is not held back, which shows what a failing read does (a
        # network share gone, a bad sector): a small installer is checked
        # and its table read before the dialog shows; cut then, the
        # contents read after Install fail, and the run ends with the file
        # error naming the installer, not a crash.
        folder = self.new_folder()
        target = self.session.make_dir(os.path.basename(folder), 'target')
        src = sa.write_tree(self.session.workpath('cut-src'),
                            {'big.bin': hashlib.shake_256(b'cut').digest(1 << 20)})
        exe = os.path.join(folder, 'setup.exe')
        data = sa.pack(src, exe, '--store', '--install-dir', windows_path(target))
        contents_at = sa.header_word(data, sa.PAYLOAD_OFFSET_WORD) + sa.first_entry_word(data, 2)
        p = self.launch(folder)
        window = self.session.wait_window(SETUP_TITLE, process=p, pid=p.pid)
        os.truncate(exe, contents_at + 1000)
        self.session.press(window, 'Return')
        text = self.session.answer_box(p, 'Failed to read file')
        self.assertEqual(text, 'Failed to read file:\n%s.' % windows_path(exe))
        self.assertEqual(p.wait(), 3)

    def test_damage_found_while_the_dialog_is_open_ends_the_run(self):
        # An installer this large shows its dialog while the digest is still
        # being checked (320 MiB, so that it still runs when Install is
        # pressed at once). Left open or answered with Install at once, it
        # gives way to the integrity box, and the missing target directory
        # is not made.
        src = self.session.workpath('large-src')
        os.makedirs(src)
        with open(os.path.join(src, 'zeros.bin'), 'wb') as f:
            f.truncate(320 << 20)
        for press in (None, 'Return'):
            with self.subTest(press=press):
                folder = self.new_folder()
                exe = os.path.join(folder, 'setup.exe')
                subprocess.run([sa.tool(), 'pack', src, '-o', exe, '--stub', sa.stub(), '--quiet',
                                '--store', '--install-dir', INSTALL_DIR], check=True)
                with open(exe, 'r+b') as f:
                    f.seek(200 << 20)
                    byte = f.read(1)[0]
                    f.seek(200 << 20)
                    f.write(bytes([byte ^ 1]))
                p = self.launch(folder)
                window = self.session.wait_window(SETUP_TITLE, process=p, pid=p.pid)
                if press:
                    self.session.press(window, press)
                self.assertEqual(self.session.answer_box(p, sa.INTEGRITY_MESSAGE),
                                 sa.INTEGRITY_MESSAGE)
                self.assertEqual(p.wait(), 2)
                self.assertEqual(p.boxes(), [sa.INTEGRITY_MESSAGE])
                self.assertEqual(snapshot(folder), p.before)
                target = os.path.join(self.session.prefix, 'drive_c', INSTALL_DIR[3:])
                self.assertFalse(os.path.exists(target))
                os.remove(exe)

    def test_installer_stays_locked_until_the_run_ends(self):
        p = self.start(self.normal)
        window = self.session.wait_window(SETUP_TITLE, process=p, pid=p.pid)
        exe = os.path.join(p.folder, 'setup.exe')
        for command in ('echo x> setup.exe', 'del setup.exe', 'copy /y nul setup.exe'):
            with self.subTest(command):
                c = self.session.start_program('cmd.exe', ['/c', command], cwd=p.folder)
                c.wait()
                self.assertIn('Sharing violation', c.stderr())
        with open(exe, 'rb') as f:
            self.assertEqual(f.read(), self.normal)
        self.session.press(window, 'Escape')
        self.assertEqual(p.wait(), 1)
        self.session.start_program('cmd.exe', ['/c', 'del setup.exe'], cwd=p.folder).wait()
        self.assertFalse(os.path.exists(exe))

    def test_bare_stub_reports_integrity(self):
        with open(sa.stub(), 'rb') as f:
            self.assert_all_refused([('bare stub', f.read())])

    def test_planted_comctl32_is_not_loaded(self):
        bin_dir = os.environ['QLM_TEST_BIN']
        overrides = {'WINEDLLOVERRIDES': 'comctl32=n,b;mscoree,mshtml='}
        for program, expect_loaded in ((sa.stub(), False),
                                       (os.path.join(bin_dir, 'comctl32_importer.exe'), True)):
            with self.subTest(program=os.path.basename(program)):
                folder = self.session.make_dir('planted-%d' % expect_loaded)
                exe = shutil.copy(program, folder)
                shutil.copy(os.path.join(bin_dir, 'comctl32.dll'), folder)
                p = self.session.start_program(exe, env=overrides, cwd=folder)
                if not expect_loaded:
                    self.session.answer_box(p, sa.INTEGRITY_MESSAGE)
                self.assertEqual(p.wait(), 0 if expect_loaded else 2)
                self.assertEqual(os.path.exists(os.path.join(folder, 'planted-dll-loaded')),
                                 expect_loaded)

    def test_planted_comctl32_is_not_loaded_by_the_dialogs(self):
        # A whole install: the install dialog, the progress bar and the
        # buttons all come from common controls 6 through the stub's
        # activation context, with or without a .local file beside it.
        overrides = {'WINEDLLOVERRIDES': 'comctl32=n,b;mscoree,mshtml='}
        for local in (False, True):
            with self.subTest(local=local):
                folder = self.session.make_dir('planted-install-%d' % local)
                target = self.session.make_dir('planted-install-%d' % local, 'target')
                src = sa.write_tree(self.session.workpath('planted-src'), TREE)
                exe = os.path.join(folder, 'setup.exe')
                sa.pack(src, exe, '--install-dir', windows_path(target))
                shutil.copy(os.path.join(os.environ['QLM_TEST_BIN'], 'comctl32.dll'), folder)
                if local:
                    open(exe + '.local', 'wb').close()
                p = self.session.start_program(exe, env=overrides, cwd=folder)
                window = self.session.wait_window(SETUP_TITLE, process=p, pid=p.pid)
                self.session.press(window, 'Return')
                self.assertEqual(p.wait(), 0)
                self.assertEqual(snapshot(target), snapshot(src))
                self.assertFalse(os.path.exists(os.path.join(folder, 'planted-dll-loaded')))


if __name__ == '__main__':
    unittest.main(verbosity=2)
