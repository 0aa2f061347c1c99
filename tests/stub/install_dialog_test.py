"""The install-location dialog of a normal-mode installer, driven under Wine
with keys as a user would press them: the paths it takes, creates or
refuses, and Cancel while the installer is still being checked."""

import os
import unittest

from extraction_fixture import (FILE_ATTRIBUTE_ARCHIVE as ARCHIVE, QUESTION, SETUP_TEXT,
                                SETUP_TITLE, StubSession, available_bytes, filetime, grouped,
                                log_lines, mount_small_filesystem, random_bytes, read_file,
                                tree_listing, windows_path, write_file)
from gated_file import GatedDirectory
import stub_archive as sa

CREATE_DIR_FAILED = 'Failed to create directory:\n%s.'
UNDEFINED = 'Undefined variable %%%s%% in the install directory:\n%s.'
NO_ROOM = 'Not enough free disk space in:\n%s.\n%s bytes are needed, %s bytes are available.'


class InstallDialogTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'install-dialog')
        s = cls.session
        cls.tree = s.workpath('tree')
        write_file(os.path.join(cls.tree, 'readme.txt'), b'read me\r\n')
        write_file(os.path.join(cls.tree, 'lib', 'deep', 'data.bin'), random_bytes(5000, 1))
        os.makedirs(os.path.join(cls.tree, 'lib', 'empty'))

    def installer(self, name, install_dir, *options):
        return self.session.installer_from_tree(
            self.tree, name + '.exe', '--name', 'Demo ' + name, '--install-dir', install_dir,
            *options)

    def assert_tree_extracted(self, target):
        self.assertEqual(tree_listing(target), tree_listing(self.tree))
        self.assertEqual(read_file(os.path.join(target, 'lib', 'deep', 'data.bin')),
                         read_file(os.path.join(self.tree, 'lib', 'deep', 'data.bin')))

    def test_existing_directory_is_accepted_at_once(self):
        s = self.session
        target = s.make_dir('existing')
        p, window = s.open_dialog(self.installer('Existing', windows_path(target)))
        self.assertEqual(s.dialog_texts(), (SETUP_TEXT % 'Demo Existing', windows_path(target)))
        s.press(window, 'Return')
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.boxes(), [])
        self.assert_tree_extracted(target)

    def test_missing_directory_is_created_with_its_parents_after_yes(self):
        s = self.session
        target = s.workpath('missing', 'a', 'b')
        p, window = s.open_dialog(self.installer('Missing', windows_path(target)))
        question = QUESTION % windows_path(target)
        s.press(window, 'Return')
        self.assertEqual(s.answer_box(p, window, 'n', SETUP_TITLE), question)
        # No leaves the dialog open with the text as it was.
        self.assertFalse(os.path.exists(s.workpath('missing')))
        self.assertEqual(s.dialog_texts()[1], windows_path(target))
        s.press(window, 'Return')
        self.assertEqual(s.answer_box(p, window, 'y', SETUP_TITLE), question)
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.boxes(), [question, question])
        self.assert_tree_extracted(target)

    def test_failed_creation_is_shown_and_the_dialog_stays_open(self):
        # The path has a character above 0x7F, which Wine traces in the box
        # texts as an escape of its own. (Packed in Windows-1252, the ANSI
        # code page of the Wine prefix.)
        s = self.session
        blocker = write_file(s.workpath('blocker'), b'a file, not a directory')
        bad = windows_path(blocker) + '\\s\u00fcb'
        p, window = s.open_dialog(self.installer('Blocked', bad, '--codepage', 'WINDOWS-1252'))
        s.press(window, 'Return')
        self.assertEqual(s.answer_box(p, window, 'y', SETUP_TITLE), QUESTION % bad)
        self.assertEqual(s.answer_box(p, window), CREATE_DIR_FAILED % bad)
        # Still open: the user corrects the path and goes on.
        good = s.make_dir('corrected')
        s.replace_path(window, windows_path(good))
        s.press(window, 'Return')
        self.assertEqual(p.wait(), 0)
        self.assertEqual(len(p.boxes()), 2)
        self.assert_tree_extracted(good)

    def test_cancel_and_empty_field(self):
        s = self.session
        target = s.workpath('never')
        p, window = s.open_dialog(self.installer('Cancelled', windows_path(target)))
        # OK on an empty field does nothing: no box, the dialog stays.
        s.press(window, 'BackSpace')
        s.press(window, 'Return')
        self.assertEqual(s.dialog_texts()[1], '')
        s.press(window, 'Escape')
        self.assertEqual(p.wait(), 1)
        self.assertEqual(p.boxes(), [])
        self.assertFalse(os.path.exists(target))

    def test_variables_in_the_proposed_directory_are_expanded(self):
        # A variable that is not defined stays as written in the field, and
        # OK refuses it before anything is made: the run would otherwise
        # install into a directory named "%QLM_NOT_SET%". Percent signs
        # that enclose no name ("50%\\...100%") are path text.
        s = self.session
        root = s.make_dir('from variable')
        installer = self.installer('Variables', '%QLM_APP_ROOT%\\App %QLM_NOT_SET%')
        p, window = s.open_dialog(installer, env={'QLM_APP_ROOT': windows_path(root)})
        expanded = windows_path(root) + '\\App %QLM_NOT_SET%'
        self.assertEqual(s.dialog_texts()[1], expanded)
        s.press(window, 'Return')
        self.assertEqual(s.answer_box(p, window), UNDEFINED % ('QLM_NOT_SET', expanded))
        self.assertEqual(os.listdir(root), [])
        typed = windows_path(root) + '\\50%\\App 100%'
        s.replace_path(window, typed)
        s.press(window, 'Return')
        self.assertEqual(s.answer_box(p, window, 'y', SETUP_TITLE), QUESTION % typed)
        self.assertEqual(p.wait(), 0)
        self.assert_tree_extracted(os.path.join(root, '50%', 'App 100%'))

    def test_too_little_room_is_refused_before_the_question(self):
        # The user is told before being asked to create anything, and can
        # choose another disk.
        s = self.session
        disk = mount_small_filesystem(self, s.workpath('small disk'), '16k')
        target = os.path.join(disk, 'new')
        installer = s.installer_from_manifest(
            'room.exe', {'name': 'Room', 'installdir': windows_path(target)}, [],
            [(0, ARCHIVE, filetime(0), filetime(1), filetime(2), bytes(20000), 'big.bin')])
        p, window = s.open_dialog(installer)
        s.press(window, 'Return')
        self.assertEqual(s.answer_box(p, window), NO_ROOM % (
            windows_path(target), grouped(20000), grouped(available_bytes(disk))))
        self.assertEqual(os.listdir(disk), [])
        good = s.make_dir('roomy')
        s.replace_path(window, windows_path(good))
        s.press(window, 'Return')
        self.assertEqual(p.wait(), 0)
        self.assertEqual(read_file(os.path.join(good, 'big.bin')), bytes(20000))

    def test_typed_trailing_backslash_gives_two_in_the_program_path(self):
        # The program is started by root + name, so its command line shows
        # the extraction root exactly; it runs in the root (where the tool's
        # installers run their program), not in the installer's directory.
        s = self.session
        tree = s.workpath('tree-with-program')
        write_file(os.path.join(tree, 'note.txt'), b'note')
        s.fake_program_copy(tree)
        installer = s.installer_from_tree(tree, 'WithProgram.exe', '--name', 'Prog',
                                          '--install-dir', 'C:\\unused',
                                          '--run', 'qlm_fake_program.exe')
        target = s.make_dir('typed')
        cwd = s.make_dir('start-here')
        log = s.workpath('fake.log')
        p, window = s.open_dialog(installer, cwd=cwd, env={'QLM_FAKE_LOG': windows_path(log)})
        s.replace_path(window, windows_path(target) + '\\')
        s.press(window, 'Return')
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.boxes(), [])
        self.assertTrue(os.path.exists(os.path.join(target, 'note.txt')))
        program = windows_path(target) + '\\\\qlm_fake_program.exe'
        s.wait_for(lambda: 'exit' in log_lines(log))
        cmdline, cwd_line = log_lines(log)[:2]
        # Wine quotes the application name when it makes the command line.
        self.assertEqual(cmdline.replace('"', ''), 'cmdline=' + program)
        self.assertEqual(cwd_line, 'cwd=' + windows_path(target))


class CancelDuringTheCheckTest(unittest.TestCase):
    """A large installer shows its dialog while its digest is still being
    checked; reads of its middle wait at a gate, so the check is running for
    as long as the test wants."""

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'cancel-check')

    def test_cancel_before_the_check_ends_still_reports_the_damage(self):
        # Damaged and larger than 32 MiB: whatever the user presses, the end
        # is the integrity box and exit 2, never the cancellation's 1.
        s = self.session
        target = s.workpath('never')
        installer = s.installer_from_manifest(
            'large.exe', {'name': 'Large', 'installdir': windows_path(target)}, [],
            [(0, ARCHIVE, filetime(0), filetime(1), filetime(2), bytes(33 << 20), 'big.bin')])
        size = os.path.getsize(installer)
        s.give(write_file(installer, sa.flip_byte(read_file(installer), size - 200)))
        with GatedDirectory(os.path.dirname(installer), s.workpath('gated'),
                            size // 2, size // 2 + 4096) as gate:
            p, window = s.open_dialog(gate.path('large.exe'))
            self.assertTrue(gate.wait_held())  # the check waits at the gate
            s.press_until_gone(window, SETUP_TITLE, 'Escape')
            gate.open_gate()
            self.assertEqual(s.wait_boxes(p, exit_value=2), [sa.INTEGRITY_MESSAGE])
        self.assertFalse(os.path.exists(target))


if __name__ == '__main__':
    unittest.main()
