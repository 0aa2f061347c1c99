"""Installs over an earlier install under Wine: a file that another process
holds open is found before anything is written. With /S the run ends with
exit value 3 and a log line naming it; with the dialog a Retry/Cancel box
names it, Retry checks again (and goes on once the holder has let go),
Cancel ends the run. Either way a run that stops leaves the earlier
install exactly as it was."""

import os
import subprocess
import unittest

from extraction_fixture import (SETUP_TITLE, StubSession, random_bytes, read_file,
                                windows_path, write_file)
import stub_archive as sa

IN_USE = ('This file is in use:\n%s\n\nClose the program that uses it, then choose Retry. '
          'Cancel stops without changing anything.')
SHARING = 'A sharing violation occurred while accessing:\n%s.'
TRACE = {'WINEDEBUG': 'fixme-all,trace+msgbox,trace+dialog'}
EARLIER = {'readme.txt': b'version 1\r\n', 'lib/keep.txt': b'kept 1', 'lib/x.bin': random_bytes(3000, 1)}
LATER = {'readme.txt': b'version 2, longer\r\n', 'lib/keep.txt': b'kept 2',
         'lib/x.bin': random_bytes(4000, 2), 'new/added.txt': b'added in 2'}


def snapshot(root):
    """Every directory and file below root, files with contents and write time."""
    found = {}
    for here, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(here, d), root) + '/'] = None
        for f in files:
            path = os.path.join(here, f)
            found[os.path.relpath(path, root)] = (read_file(path), os.stat(path).st_mtime_ns)
    return found


def contents(root):
    return {k: v[0] for k, v in snapshot(root).items() if v is not None}


class FileHolder:
    """Another program with a file open, without sharing, until released."""

    def __init__(self, session, path):
        self.session = session
        self.release_path = session.workpath('release-%d' % len(os.listdir(session.workdir)))
        self.process = session.start_program(
            session.helper('QLM_FILE_HOLDER'), [windows_path(path), windows_path(self.release_path)],
            stdout=subprocess.PIPE)
        line = self.process.popen.stdout.readline().strip()
        if line != b'held':
            raise AssertionError('the holder could not open %s: %r' % (path, line))

    def release(self):
        write_file(self.release_path, b'')
        self.session.give(self.release_path)
        if self.process.wait() != 0:
            raise AssertionError('the holder failed')


class UpgradeTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'upgrade')
        s = cls.session
        cls.earlier_tree = sa.write_tree(s.workpath('earlier'), EARLIER)
        cls.later_tree = sa.write_tree(s.workpath('later'), LATER)
        cls.earlier = s.installer_from_tree(cls.earlier_tree, 'earlier.exe', '--name', 'App')

    def install_earlier(self, name):
        """A directory holding the earlier version, installed silently."""
        target = self.session.workpath(name)
        self.session.run_to_end(self.earlier, ['/S', '/D=' + windows_path(target)])
        self.assertEqual(contents(target), EARLIER)
        return target

    def later(self, target):
        return self.session.installer_from_tree(
            self.later_tree, os.path.basename(target) + '-later.exe', '--name', 'App',
            '--install-dir', windows_path(target))

    def test_silent_run_over_a_file_in_use_ends_with_3_and_writes_nothing(self):
        s = self.session
        target = self.install_earlier('silent')
        before = snapshot(target)
        held = os.path.join(target, 'lib', 'x.bin')
        holder = FileHolder(s, held)
        log = s.workpath('silent.log')
        p = s.run_to_end(self.later(target), ['/S', '/LOG=' + windows_path(log)], 3, env=TRACE)
        self.assertEqual(p.boxes(), [])
        lines = read_file(log).decode('utf-8').split('\r\n')
        self.assertEqual(lines, ['error ' + (SHARING % windows_path(held)).replace('\n', ' '),
                                 'exit 3', ''])
        holder.release()
        self.assertEqual(snapshot(target), before)
        # Once the holder has let go, the same run goes through.
        s.run_to_end(self.later(target), ['/S'])
        self.assertEqual(contents(target), LATER)

    def test_the_box_names_the_file_and_retry_goes_on_once_it_is_free(self):
        s = self.session
        target = self.install_earlier('retry')
        before = snapshot(target)
        held = os.path.join(target, 'lib', 'x.bin')
        holder = FileHolder(s, held)
        p, window = s.open_dialog(self.later(target))
        s.press(window, 'Return')
        text = IN_USE % windows_path(held)
        # Retry while it is still held: the same box again, nothing written.
        self.assertEqual(s.answer_box(p, window, 'Return', SETUP_TITLE), text)
        p.wait_box(text, count=2)
        self.assertEqual(snapshot(target), before)
        holder.release()
        self.assertEqual(s.answer_box(p, window, 'Return', SETUP_TITLE), text)
        self.assertEqual(p.wait(), 0)
        self.assertEqual(p.boxes(), [text, text])
        self.assertEqual(contents(target), LATER)

    def test_cancel_in_the_box_ends_the_run_and_writes_nothing(self):
        s = self.session
        target = self.install_earlier('cancel')
        before = snapshot(target)
        held = os.path.join(target, 'readme.txt')
        holder = FileHolder(s, held)
        p, window = s.open_dialog(self.later(target))
        s.press(window, 'Return')
        self.assertEqual(s.answer_box(p, window, 'Escape', SETUP_TITLE),
                         IN_USE % windows_path(held))
        self.assertEqual(p.wait(), 1)
        holder.release()
        self.assertEqual(snapshot(target), before)


if __name__ == '__main__':
    unittest.main()
