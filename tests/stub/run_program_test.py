"""How the installer starts its program, under Wine: the stored arguments
and, in temporary mode, the installer's own arguments reaching the program
exactly (spaces, quotes, backslashes, empty and non-ASCII arguments); the
working directory (the extraction root, the caller's directory, and the
caller's for an installer without a settings area); no program after a
silent normal-mode install unless the installer asks for it; and the
switch spellings /SILENT, /VERYSILENT and /DIR=, and an unknown switch
refused by a silent install. The fake program logs its command line as
CommandLineToArgvW reads it and its current directory."""

import os
import re
import struct
import unittest

from extraction_fixture import (FILE_ATTRIBUTE_ARCHIVE as ARCHIVE, StubSession, filetime,
                                log_lines, read_file, tree_listing, windows_path, write_file)
import stub_archive as sa

FAKE = 'qlm_fake_program.exe'
TRACE = {'WINEDEBUG': 'fixme-all,trace+msgbox,trace+dialog'}
EXIT_USAGE = 6


def program_view(log):
    """(arguments after the program's name, the program's path, its current
    directory) as the fake program logged them."""
    # The ANSI line (cmdline=) is not UTF-8: each line is decoded alone.
    lines = [l.decode('utf-8', 'replace') for l in read_file(log).splitlines()]
    args = [l[len('arg='):] for l in lines if l.startswith('arg=')]
    cwd = [l[len('cwd='):] for l in lines if l.startswith('cwd=')]
    return args[1:], args[0], cwd[0]


def dialogs_made(process):
    return len(re.findall(r'DIALOG_CreateIndirect', process.stderr()))


class RunProgramTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'run-program')
        s = cls.session
        cls.tree = sa.write_tree(s.workpath('tree'), {'data.txt': b'data'})
        s.fake_program_copy(cls.tree)

    def temporary_run(self, name, installer, args):
        """Runs a temporary-mode installer from a directory of its own with
        a TMP of its own; returns (the fake program's log, TMP)."""
        s = self.session
        s.make_dir(name)
        tmp = s.make_dir(name, 'tmp')
        cwd = s.make_dir(name, 'cwd')
        log = s.workpath(name, 'fake.log')
        env = dict(TRACE, WINETMP=windows_path(tmp), WINETEMP=windows_path(tmp),
                   QLM_FAKE_LOG=windows_path(log))
        p = s.run_to_end(installer, args, env=env, cwd=cwd)
        self.assertEqual(p.boxes(), [])
        self.assertEqual(os.listdir(tmp), [])  # all removed after the program
        return log, tmp

    def test_arguments_reach_the_program_exactly(self):
        s = self.session
        stored = '-k "two words" "C:\\my dir\\\\" \u00e9'
        installer = s.installer_from_tree(self.tree, 'args.exe', '--temporary', '--run', FAKE,
                                          '--run-args', stored)
        stub_log = s.workpath('args-stub.log')
        given = ['two words', 'q"uote', 'back\\slash\\', '', 'end\\"quote', 'C:\\my dir\\',
                 '/unknown', '-y', '\u00e9\u20ac\U0001F600', 'a\tb']
        # The installer's switches are its own, wherever they stand.
        args = ['/S'] + given[:3] + ['/LOG=' + windows_path(stub_log), '/verysilent'] + given[3:]
        log, tmp = self.temporary_run('args', installer, args)
        passed, program, cwd = program_view(log)
        self.assertEqual(passed, ['-k', 'two words', 'C:\\my dir\\', '\u00e9'] + given)
        root = re.fullmatch(re.escape(windows_path(tmp)) + r'\\QLM\d+', cwd)
        self.assertTrue(root, cwd)  # the extraction root, by default
        self.assertEqual(program, cwd + '\\' + FAKE)

    def test_directory_switch_ends_what_is_passed_on(self):
        s = self.session
        installer = s.installer_from_tree(self.tree, 'dir-switch.exe', '--temporary', '--run',
                                          FAKE, '--run-dir', 'caller')
        log, _ = self.temporary_run('dir-switch', installer,
                                    ['one', '/DIR=C:\\ignored two', 'three'])
        passed, _, cwd = program_view(log)
        self.assertEqual(passed, ['one'])
        self.assertEqual(cwd, windows_path(s.workpath('dir-switch', 'cwd')))

    def test_malformed_settings_area_is_damage(self):
        # A RunDirectory out of range under a valid digest: refused as a
        # damaged installer before anything is made.
        s = self.session
        good = read_file(s.installer_from_tree(self.tree, 'area.exe', '--run', FAKE))
        offset, size = struct.unpack_from('<2I', good, len(good) - sa.TRAILER + 8)
        key = sa.data_key(good)
        area = sa.rc4(key, good[offset:offset + size])
        self.assertEqual(area, struct.pack('<3I', 2, 4, 1))  # the extraction root
        bad = good[:offset] + sa.rc4(key, struct.pack('<3I', 2, 4, 2)) + good[offset + size:]
        installer = s.give(write_file(s.workpath('bad-area.exe'), sa.reseal(bad)))
        target = s.workpath('bad-area', 'target')
        stub_log = s.workpath('bad-area.log')
        p = s.run_to_end(installer, ['/S', '/LOG=' + windows_path(stub_log),
                                     '/D=' + windows_path(target)], 2, env=TRACE)
        self.assertEqual(p.boxes(), [])
        self.assertEqual(log_lines(stub_log), ['error ' + sa.INTEGRITY_MESSAGE, 'exit 2'])
        self.assertFalse(os.path.exists(s.workpath('bad-area')))

    def test_installer_without_settings_area_passes_nothing(self):
        # As before the settings area: no arguments, the caller's directory.
        s = self.session
        old = s.installer_from_manifest(
            'old-temporary.exe', {'flags': '1', 'run': FAKE}, [],
            [(0, ARCHIVE, filetime(0), filetime(10), filetime(20), read_file(
                os.path.join(self.tree, FAKE)), FAKE)])
        log, _ = self.temporary_run('old-temporary', old, ['/S', 'a', 'b c', '/x'])
        passed, _, cwd = program_view(log)
        self.assertEqual(passed, [])
        self.assertEqual(cwd, windows_path(s.workpath('old-temporary', 'cwd')))

    def test_working_directory_and_silent_start(self):
        # A silent normal-mode install starts the program only when the
        # installer asks for it, or when it has no settings area at all (as
        # every installer did before). The program runs on its own: the
        # test waits for its last log line.
        s = self.session
        root_dir = s.installer_from_tree(self.tree, 'root.exe', '--run', FAKE,
                                         '--run-when-silent')
        caller_dir = s.installer_from_tree(self.tree, 'caller.exe', '--run', FAKE,
                                           '--run-dir', 'caller', '--run-when-silent')
        old = s.installer_from_manifest(
            'old.exe', {'name': 'Old', 'run': FAKE}, [],
            [(0, ARCHIVE, filetime(0), filetime(10), filetime(20), read_file(
                os.path.join(self.tree, FAKE)), FAKE)])
        cases = [('root', root_dir, 'target'), ('caller', caller_dir, 'cwd'),
                 ('no settings area', old, 'cwd')]
        for label, installer, expected in cases:
            with self.subTest(label):
                name = label.replace(' ', '-')
                target = s.workpath(name, 'target')
                cwd = s.make_dir(name, 'cwd')
                log = s.workpath(name, 'fake.log')
                stub_log = s.workpath(name, 'stub.log')
                p = s.run_to_end(installer, ['/S', '/LOG=' + windows_path(stub_log),
                                             '/D=' + windows_path(target)],
                                 env=dict(TRACE, QLM_FAKE_LOG=windows_path(log)), cwd=cwd)
                self.assertEqual(dialogs_made(p), 0)
                # The stub logs what it starts.
                self.assertEqual(log_lines(stub_log)[-2:], [
                    'run "%s\\%s"' % (windows_path(target), FAKE), 'exit 0'])
                s.wait_for(lambda: 'exit' in log_lines(log))
                passed, program, program_cwd = program_view(log)
                self.assertEqual(passed, [])
                self.assertEqual(program, windows_path(target) + '\\' + FAKE)
                self.assertEqual(program_cwd, windows_path(s.workpath(name, expected)))

    def test_silent_install_starts_nothing_unless_asked(self):
        s = self.session
        installer = s.installer_from_tree(self.tree, 'quiet.exe', '--run', FAKE)
        s.make_dir('quiet')
        target = s.workpath('quiet', 'target')
        log = s.workpath('quiet', 'fake.log')
        stub_log = s.workpath('quiet', 'stub.log')
        p = s.run_to_end(installer, ['/S', '/LOG=' + windows_path(stub_log),
                                     '/D=' + windows_path(target)],
                         env=dict(TRACE, QLM_FAKE_LOG=windows_path(log)))
        self.assertEqual(dialogs_made(p), 0)
        self.assertEqual(tree_listing(target), tree_listing(self.tree))
        # The stub logs every start; this run has none, so no program can
        # be about to write its log.
        lines = log_lines(stub_log)
        self.assertEqual(lines[-1], 'exit 0')
        self.assertFalse([l for l in lines if l.startswith('run ')], lines)
        self.assertFalse(os.path.exists(log))


class SwitchSpellingTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'switch-spelling')
        s = cls.session
        cls.tree = sa.write_tree(s.workpath('tree'), {'a.txt': b'a', 'sub/b.txt': b'b'})
        cls.installer = s.installer_from_tree(cls.tree, 'app.exe', '--install-dir',
                                              windows_path(s.workpath('proposed')))

    def test_verysilent_and_dir_install_unattended(self):
        s = self.session
        # Wine quotes each argument with a space whole ("/DIR=...\\a b").
        cases = [['/VERYSILENT', '/DIR={}'], ['/silent', '/dir={}'], ['/VerySilent', '/Dir={}']]
        for n, spelling in enumerate(cases):
            with self.subTest(spelling):
                target = s.workpath('unattended %d' % n, 'a b')
                args = [a.format(windows_path(target)) for a in spelling]
                p = s.run_to_end(self.installer, args, env=TRACE)
                self.assertEqual(p.boxes(), [])
                self.assertEqual(dialogs_made(p), 0)
                self.assertEqual(tree_listing(target), tree_listing(self.tree))
        self.assertFalse(os.path.exists(s.workpath('proposed')))

    def test_unknown_switch_ends_a_silent_install(self):
        s = self.session
        target = s.workpath('refused')
        log = s.workpath('refused.log')
        p = s.run_to_end(self.installer, ['/S', '/NORESTART', '/LOG=' + windows_path(log),
                                          '/D=' + windows_path(target)], EXIT_USAGE, env=TRACE)
        self.assertEqual(p.boxes(), [])
        self.assertEqual(log_lines(log), ['error Unknown switch: /NORESTART',
                                          'exit %d' % EXIT_USAGE])
        self.assertFalse(os.path.exists(target))
        self.assertFalse(os.path.exists(s.workpath('proposed')))

    def test_unknown_switch_changes_nothing_in_an_interactive_run(self):
        p, window = self.session.open_dialog(self.installer, ['/NORESTART'], env=TRACE)
        self.session.press(window, 'Escape')
        self.assertEqual(p.wait(), 1)
        self.assertEqual(p.boxes(), [])


if __name__ == '__main__':
    unittest.main()
