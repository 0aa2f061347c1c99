"""Silent installs and exit values under Wine: /S with /D= into a nested
missing directory and into every form of target Windows takes, /LOG, /?,
the failures that end a silent run (a damaged installer, an unwritable
target, a program that cannot start, an undefined variable, a disk too
small or full), each leaving nothing the run made, and a temporary-mode
program whose exit value becomes the installer's; and the visual styles
kept off when a .local redirection lies beside the installer. Windows are
detected through Wine's dialog trace: the stub makes every window it shows
(the dialogs and message boxes) from a dialog template."""

import os
import re
import shutil
import unittest

from extraction_fixture import (FILE_ATTRIBUTE_ARCHIVE as ARCHIVE, StubSession, filetime,
                                available_bytes, grouped, log_lines, mount_small_filesystem,
                                random_bytes, read_file, tree_listing, windows_path,
                                write_file)
import stub_archive as sa

PROCESS_ERROR = 'Error when creating process!'
CREATE_DIR_FAILED = 'Failed to create directory:\n%s.'
CREATE_FILE_FAILED = 'Failed to create file:\n%s.'
UNDEFINED = 'Undefined variable %%%s%% in the install directory:\n%s.'
NO_ROOM = 'Not enough free disk space in:\n%s.\n%s bytes are needed, %s bytes are available.'
FAKE = 'qlm_fake_program.exe'
TRACE = {'WINEDEBUG': 'fixme-all,trace+msgbox,trace+dialog'}
TREE = {'readme.txt': b'read me\r\n', 'lib/deep/data.bin': random_bytes(70000, 4),
        'lib/empty/': None, 'docs/guide.txt': b'guide'}


def dialogs_made(process):
    """How many dialogs (install dialog, progress window, boxes) the process made."""
    return len(re.findall(r'DIALOG_CreateIndirect', process.stderr()))


def entry(data, name, index=0):
    return (index, ARCHIVE, filetime(0), filetime(10), filetime(20), data, name)


class SilentInstallTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'silent')
        s = cls.session
        cls.tree = sa.write_tree(s.workpath('tree'), TREE)
        cls.proposed = s.workpath('proposed')
        cls.installer = s.installer_from_tree(cls.tree, 'app.exe', '--name', 'App',
                                              '--install-dir', windows_path(cls.proposed))

    def run_silently(self, installer, args, exit_value=0):
        """Runs installer to its end with the dialog trace on, and checks
        that it showed no window at all."""
        p = self.session.run_to_end(installer, args, exit_value, env=TRACE)
        self.assertEqual(p.boxes(), [])
        self.assertEqual(dialogs_made(p), 0)

    def test_target_directory_with_missing_parents_and_spaces(self):
        s = self.session
        proposed = s.workpath('not proposed')
        installer = s.installer_from_tree(self.tree, 'target.exe', '--install-dir',
                                          windows_path(proposed))
        target = s.workpath('silent target', 'a b', 'c')
        log = s.workpath('silent.log')
        self.run_silently(installer,
                          ['/LOG=' + windows_path(log), '/S', '/D=' + windows_path(target)])
        self.assertEqual(tree_listing(target), tree_listing(self.tree))
        self.assertEqual(read_file(os.path.join(target, 'lib', 'deep', 'data.bin')),
                         TREE['lib/deep/data.bin'])
        self.assertFalse(os.path.exists(proposed))
        # The log: each directory of the table (the root first), each file, the exit value.
        root = windows_path(target) + '\\'
        lines = read_file(log).decode('latin-1').split('\r\n')
        self.assertEqual(lines[-1], '')
        written = sorted(lines[:-2])
        expected = sorted(['dir ' + root] +
                          ['dir ' + root + d.rstrip('/').replace('/', '\\')
                           for d in tree_listing(self.tree) if d.endswith('/')] +
                          ['file ' + root + f.replace('/', '\\')
                           for f in tree_listing(self.tree) if not f.endswith('/')])
        self.assertEqual(written, expected)
        self.assertEqual(lines[-2], 'exit 0')

    def test_proposed_directory_when_no_target_is_given(self):
        # Also: the switches' case does not matter, and the log is appended to.
        log = write_file(self.session.workpath('kept.log'), b'earlier line\r\n')
        self.run_silently(self.installer, ['/s', '/log=' + windows_path(log)])
        self.assertEqual(tree_listing(self.proposed), tree_listing(self.tree))
        lines = read_file(log).decode('latin-1').split('\r\n')
        self.assertEqual(lines[0], 'earlier line')
        self.assertEqual(lines[-2], 'exit 0')

    def test_failures_end_with_their_exit_value_and_no_box(self):
        # Each failure before the install is complete leaves nothing the run
        # made: not the target's missing parents (with /LOG= after /D=, the
        # log switch is part of the directory, which cannot be made), not a
        # directory named after a variable that is not defined. A program
        # that cannot start after a complete install keeps the install.
        s = self.session
        damaged = s.give(write_file(s.workpath('damaged.exe'),
                                    sa.flip_byte(read_file(self.installer), 300)))
        blocker = write_file(s.workpath('blocker'), b'a file, not a directory')
        missing_program = s.installer_from_manifest(
            'missing-program.exe', {'name': 'Missing', 'run': 'missing.exe'}, [],
            [entry(b'data', 'data.txt')])
        program_target = s.workpath('program target')
        undefined = s.installer_from_tree(self.tree, 'undefined.exe', '--install-dir',
                                          '%QLM_NOT_SET%\\App')
        swallowed = windows_path(s.workpath('Apps', 'MyApp')) + ' /LOG=' + \
            windows_path(s.workpath('never.log'))
        cases = [
            ('damaged', damaged, [], 2, sa.INTEGRITY_MESSAGE),
            ('unwritable target', self.installer, ['/D=' + windows_path(blocker) + '\\sub'], 3,
             CREATE_DIR_FAILED % (windows_path(blocker) + '\\sub')),
            ('log swallowed by /D=', self.installer, ['/D=' + swallowed], 3,
             CREATE_DIR_FAILED % swallowed),
            ('missing program', missing_program, ['/D=' + windows_path(program_target)], 4,
             PROCESS_ERROR),
            ('undefined variable', undefined, [], 3,
             UNDEFINED % ('QLM_NOT_SET', '%QLM_NOT_SET%\\App')),
        ]
        for n, (label, installer, args, expected, text) in enumerate(cases):
            with self.subTest(label):
                log = s.workpath('failure%d.log' % n)
                self.run_silently(installer, ['/S', '/LOG=' + windows_path(log)] + args, expected)
                lines = read_file(log).decode('latin-1').split('\r\n')
                self.assertEqual(lines[-3:], ['error ' + text.replace('\n', ' '),
                                              'exit %d' % expected, ''])
        self.assertEqual(read_file(blocker), b'a file, not a directory')
        # An install that is complete when its program cannot start keeps its files.
        self.assertEqual(read_file(os.path.join(program_target, 'data.txt')), b'data')
        for gone in ('Apps', 'never.log', '%QLM_NOT_SET%'):
            self.assertFalse(os.path.exists(s.workpath(gone)), gone)

    def test_small_disk_refused_before_and_full_disk_cleaned_after(self):
        # A target whose volume has too little room is refused before
        # anything is made, with both figures; one that fills up while the
        # files are written (their bytes fit, their 4 KiB pages do not)
        # loses everything the run made, the missing parents of the target
        # too, and keeps what was there.
        s = self.session
        disk = mount_small_filesystem(self, s.workpath('small disk'), '64k')
        write_file(os.path.join(disk, 'there.txt'), b'was there')
        free = available_bytes(disk)
        big = s.installer_from_manifest('big.exe', {'name': 'Big'}, [],
                                        [entry(bytes(free + 1), 'big.bin')])
        many = s.installer_from_manifest('many.exe', {'name': 'Many'}, ['sub'],
                                         [entry(b'%d' % n, 'f%02d.txt' % n, n % 2)
                                          for n in range(40)])
        target = os.path.join(disk, 'new', 'app')
        cases = [('too little room', big, NO_ROOM % (windows_path(target), grouped(free + 1),
                                                     grouped(free))),
                 # there.txt and 15 files fill the 16 pages.
                 ('disk full', many, CREATE_FILE_FAILED % (windows_path(target) +
                                                           '\\sub\\f15.txt'))]
        for n, (label, installer, text) in enumerate(cases):
            with self.subTest(label):
                log = s.workpath('disk%d.log' % n)
                self.run_silently(installer, ['/S', '/LOG=' + windows_path(log),
                                              '/D=' + windows_path(target)], 3)
                self.assertEqual(log_lines(log)[-2:], ['error ' + text.replace('\n', ' '),
                                                       'exit 3'])
                self.assertEqual(tree_listing(disk), ['there.txt'])

    def test_every_form_of_target(self):
        # A drive's root, a \\?\ path, a share (\\server\share, which Wine
        # finds under dosdevices\unc; the share itself is never created,
        # only below it) and mixed separators, each existing or made.
        s = self.session
        tree = sa.write_tree(s.workpath('small-tree'), {'qlm-target-probe.txt': b'probe'})
        installer = s.installer_from_tree(tree, 'targets.exe', '--install-dir', 'C:\\unused')
        share = s.make_dir('share')
        server = os.path.join(s.prefix, 'dosdevices', 'unc', 'qlmserver')
        os.makedirs(server, exist_ok=True)
        os.symlink(share, os.path.join(server, 'share'))
        cases = [('C:\\', os.path.join(s.prefix, 'drive_c')),
                 ('C:/', os.path.join(s.prefix, 'drive_c')),
                 ('\\\\?\\' + windows_path(s.workpath('verbatim', 'a b')),
                  s.workpath('verbatim', 'a b')),
                 ('\\\\qlmserver\\share', share),
                 ('\\\\qlmserver\\share\\x\\y', os.path.join(share, 'x', 'y')),
                 (windows_path(s.workpath('mixed')) + '\\a/new\\b',
                  s.workpath('mixed', 'a', 'new', 'b'))]
        for target, unix in cases:
            with self.subTest(target):
                self.run_silently(installer, ['/S', '/D=' + target])
                self.assertEqual(read_file(os.path.join(unix, 'qlm-target-probe.txt')), b'probe')
                os.remove(os.path.join(unix, 'qlm-target-probe.txt'))

    def test_log_that_cannot_be_opened_stops_before_anything_is_written(self):
        target = self.session.workpath('never written')
        log = self.session.workpath('no such folder', 'x.log')
        self.run_silently(self.installer,
                          ['/S', '/LOG=' + windows_path(log), '/D=' + windows_path(target)], 3)
        self.assertFalse(os.path.exists(target))

    def test_usage_box_and_silent_usage_install_nothing(self):
        s = self.session
        target = s.workpath('usage target')
        installer = s.installer_from_tree(self.tree, 'usage.exe', '--install-dir',
                                          windows_path(target))
        p = s.start_program(installer, ['/?'], env=TRACE)
        text = s.answer_box(p, None, caption='Quillmar Setup')
        self.assertIn('/S', text)
        self.assertIn('/D=dir', text)
        self.assertEqual(p.wait(), 0)
        self.run_silently(installer, ['/S', '/?', '/D=' + windows_path(target)])
        self.assertFalse(os.path.exists(target))

    def test_dialog_trace_sees_an_interactive_run(self):
        # The detector of the tests above: a run with its dialog is seen.
        p, window = self.session.open_dialog(self.installer, ['/D=C:\\ignored'], env=TRACE)
        self.session.press(window, 'Escape')
        self.assertEqual(p.wait(), 1)
        self.assertEqual(dialogs_made(p), 1)


class VisualStylesTest(unittest.TestCase):
    """Common controls 6 come through an activation context that the stub
    creates from its own manifest resource, and not when a .local file or
    directory beside the installer could redirect the DLLs it resolves."""

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'visual-styles')

    def test_context_only_without_a_local_redirection(self):
        s = self.session
        tree = sa.write_tree(s.workpath('tree'), {'a.txt': b'a'})
        installer = s.installer_from_tree(tree, 'setup.exe', '--install-dir', 'C:\\unused')
        for n, local in enumerate([None, 'file', 'directory']):
            with self.subTest(local=local):
                folder = s.make_dir('run%d' % n)
                exe = shutil.copy(installer, folder)
                if local == 'file':
                    write_file(exe + '.local', b'')
                elif local == 'directory':
                    os.makedirs(exe + '.local')
                p, window = s.open_dialog(
                    exe, env={'WINEDEBUG': 'fixme-all,trace+msgbox,trace+actctx'})
                s.press(window, 'Escape')
                self.assertEqual(p.wait(), 1)
                made = 'name=L"Quillmar.SelfExtractor.Controls"' in p.stderr()
                self.assertEqual(made, local is None)


class TemporaryExitValueTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'temporary-exit')

    def test_program_exit_value_after_cleanup(self):
        s = self.session
        tree = s.workpath('tree')
        write_file(os.path.join(tree, 'data.txt'), b'data')
        s.fake_program_copy(tree)
        installer = s.installer_from_tree(tree, 'temporary.exe', '--temporary', '--run', FAKE)
        # Wine hands only the low 8 bits of an exit value to Linux.
        for n, (args, exit_value) in enumerate([([], '7'), (['/S'], '7'), (['/S'], '0')]):
            with self.subTest(args=args, exit_value=exit_value):
                tmp = s.make_dir('run%d' % n, 'tmp')
                env = dict(TRACE, WINETMP=windows_path(tmp), WINETEMP=windows_path(tmp),
                           QLM_FAKE_EXIT=exit_value)
                p = s.run_to_end(installer, args, int(exit_value), env=env)
                self.assertEqual(p.boxes(), [])
                # Everything was removed before the installer ended.
                self.assertEqual(os.listdir(tmp), [])
                if args:
                    self.assertEqual(dialogs_made(p), 0)


if __name__ == '__main__':
    unittest.main()
