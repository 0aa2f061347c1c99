"""Launch of the program to run and the temporary-mode cleanup under Wine:
the program's command line and current directory, no program for "NONE"
or an empty name, a program that cannot start, and a temporary run that
waits for the program and for every file to be released before it removes
everything it made, keeping only what someone else left behind; a failed
temporary run, whatever failed, leaves nothing; runs started together each
claim a directory of their own."""

import hashlib
import os
import re
import struct
import unittest

from extraction_fixture import (FILE_ATTRIBUTE_ARCHIVE as ARCHIVE,
                                FILE_ATTRIBUTE_HIDDEN as HIDDEN,
                                FILE_ATTRIBUTE_READONLY as READONLY,
                                FILE_ATTRIBUTE_SYSTEM as SYSTEM,
                                StubSession, available_bytes, fill_up, filetime, grouped,
                                log_lines, mount_small_filesystem, random_bytes, read_file,
                                tree_listing, windows_path, write_file)
from gated_file import GatedDirectory
import stub_archive as sa
from stub_archive import TRAILER

PROCESS_ERROR = 'Error when creating process!'
INTEGRITY = 'Quillmar detected an error in this file.'
CREATE_FILE_FAILED = 'Failed to create file:\n%s.'
NO_ROOM = ('Not enough free disk space in:\n%s.\n'
           '%s bytes are needed, %s bytes are available.')
FAKE = 'qlm_fake_program.exe'
TEMPORARY = '1'


def entry(index, attributes, data, name):
    return (index, attributes, filetime(0), filetime(10), filetime(20), data, name)


class TemporaryRun:
    """One temporary-mode run with its own TMP, current directory and log."""

    def __init__(self, session, name):
        self.session = session
        session.make_dir(name)  # the log goes here, written by the Wine user
        self.tmp = session.make_dir(name, 'tmp')
        self.cwd = session.make_dir(name, 'cwd')
        self.log = session.workpath(name, 'fake.log')

    def start(self, installer, args=(), **fake):
        env = {'WINETMP': windows_path(self.tmp), 'WINETEMP': windows_path(self.tmp),
               'QLM_FAKE_LOG': windows_path(self.log)}
        env.update({'QLM_FAKE_' + k.upper(): v for k, v in fake.items()})
        return self.session.start_program(installer, args, env=env, cwd=self.cwd)

    def root(self):
        """The one QLM directory made under TMP (None when there is none)."""
        made = os.listdir(self.tmp)
        if not made:
            return None
        assert len(made) == 1 and re.fullmatch(r'QLM\d+', made[0]), made
        return os.path.join(self.tmp, made[0])

    def log_lines(self):
        return log_lines(self.log)


class LaunchTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'launch')

    def test_program_to_run_none_empty_or_missing(self):
        # Temporary mode shows it best: with no program the run goes straight
        # to the cleanup; a program that cannot start stops it before; a
        # program that is no plain name below the root is refused as damage
        # before anything is made.
        cases = [('NONE', [], [], 0),
                 ('', [], [], 0),
                 ('none', [PROCESS_ERROR], [], 4),  # a failure: its files go too
                 ('NONE ', [INTEGRITY], [], 2),
                 ('..\\..\\..\\outside.exe', [INTEGRITY], [], 2),
                 ('../outside.exe', [INTEGRITY], [], 2)]
        for n, (program, boxes, left, exit_value) in enumerate(cases):
            with self.subTest(program=program):
                run = TemporaryRun(self.session, 'program%d' % n)
                installer = self.session.installer_from_manifest(
                    'program%d.exe' % n, {'flags': TEMPORARY, 'run': program}, [],
                    [entry(0, ARCHIVE, b'data', 'data.txt')])
                p = run.start(installer)
                self.assertEqual(self.session.wait_boxes(p, exit_value=exit_value), boxes)
                root = run.root()
                self.assertEqual(tree_listing(root) if root else [], left)

    def test_temporary_run_waits_for_the_program_and_a_file_it_left_open(self):
        s = self.session
        tree = s.workpath('tree')
        write_file(os.path.join(tree, 'held.txt'), b'held by a second process')
        write_file(os.path.join(tree, 'gone.txt'), b'deleted by the program')
        write_file(os.path.join(tree, 'docs', 'deep', 'guide.txt'), b'guide')
        os.makedirs(os.path.join(tree, 'docs', 'empty'))
        s.fake_program_copy(tree)
        installer = s.installer_from_tree(tree, 'temporary.exe', '--temporary', '--run', FAKE)
        run = TemporaryRun(s, 'temporary')
        p = run.start(installer, hold='held.txt,4000', delete='gone.txt')

        # While the file is held, everything is still there, in a new QLM
        # directory under TMP.
        s.wait_for(lambda: 'holding held.txt' in run.log_lines())
        root = run.root()
        self.assertEqual(tree_listing(root), ['docs/', 'docs/deep/', 'docs/deep/guide.txt',
                                              'docs/empty/', 'held.txt', FAKE])
        self.assertEqual(read_file(os.path.join(root, 'held.txt')), b'held by a second process')

        self.assertEqual(s.wait_boxes(p), [])
        lines = run.log_lines()
        # The run ended only after the holder let go, and removed everything.
        self.assertIn('released ' + windows_path(root) + '\\held.txt', lines)
        self.assertEqual(os.listdir(run.tmp), [])
        self.assertEqual(lines[0].replace('"', ''),
                         'cmdline=' + windows_path(root) + '\\' + FAKE)
        self.assertEqual(lines[1], 'cwd=' + windows_path(root))  # the tool's default
        self.assertIn('deleted gone.txt', lines)

    def test_failed_temporary_runs_leave_nothing(self):
        # Whatever ends a temporary run, its QLM directory goes with all it
        # made, after the box: a stream damaged behind a valid digest (with
        # a directory name damaged too, so that "suc" is made on the way to
        # "suc\\deep" although the table never lists it), a disk that fills
        # up while the files are written, a disk found too small before
        # anything is made.
        s = self.session
        tree = s.workpath('failing-tree')
        write_file(os.path.join(tree, 'sub', 'deep', 'text.txt'), b'compressible text\n' * 4000)
        write_file(os.path.join(tree, 'top.txt'), b'top')
        damaged = s.installer_from_tree(tree, 'damaged-stream.exe', '--temporary')
        blob = bytearray(sa.with_string_replaced(read_file(damaged), b'sub\\deep', b'suc\\deep'))
        offset, size = struct.unpack_from('<2I', blob, len(blob) - TRAILER + 14 * 4)
        blob[offset + size // 2] ^= 0x10
        write_file(damaged, sa.reseal(bytes(blob)))
        many = s.installer_from_manifest(
            'many-small.exe', {'flags': TEMPORARY}, ['sub'],
            [entry(n % 2, ARCHIVE, b'%d' % n, 'f%02d.txt' % n) for n in range(40)])
        big = s.installer_from_manifest('too-big.exe', {'flags': TEMPORARY}, [],
                                        [entry(0, ARCHIVE, bytes(100000), 'big.bin')])
        cases = [('damaged stream', damaged, None, 2, INTEGRITY),
                 # 40 files of one byte need 40 pages of 4 KiB: 16 fit.
                 ('disk full', many, '64k', 3, CREATE_FILE_FAILED % '{root}\\f16.txt'),
                 ('too little room', big, '64k', 3, NO_ROOM % ('{tmp}', grouped(100000), '{free}'))]
        for label, installer, disk, exit_value, box in cases:
            with self.subTest(label):
                run = TemporaryRun(s, label.replace(' ', '-'))
                if disk:
                    mount_small_filesystem(self, run.tmp, disk)
                free = available_bytes(run.tmp)
                boxes = s.wait_boxes(run.start(installer), exit_value=exit_value)
                self.assertEqual(boxes, [box.format(root=windows_path(run.tmp) + '\\QLM2',
                                                    tmp=windows_path(run.tmp), free=grouped(free))])
                self.assertEqual(os.listdir(run.tmp), [])

    def test_runs_started_together_claim_a_directory_each(self):
        # Creating the QLM directory is the claim: a name that exists by the
        # time of creation (another run's, made just after this one found it
        # free) is passed over. A dangling link makes that moment certain:
        # the name tests free, and creating it fails as taken.
        s = self.session
        installer = s.installer_from_manifest(
            'together.exe', {'flags': TEMPORARY}, ['sub'],
            [entry(0, ARCHIVE, b'one', 'one.txt'), entry(1, ARCHIVE, b'two', 'two.txt')])
        taken = TemporaryRun(s, 'taken')
        os.symlink('/nonexistent/qlm-taken', os.path.join(taken.tmp, 'QLM2'))
        self.assertEqual(s.wait_boxes(taken.start(installer, ['/S'])), [])
        self.assertEqual(os.listdir(taken.tmp), ['QLM2'])  # the link is not the run's
        # Many at once in one Wine session, one TMP: each succeeds and
        # removes its own directory, none another's.
        together = TemporaryRun(s, 'together')
        runs = [together.start(installer, ['/S']) for _ in range(16)]
        self.assertEqual([s.wait_boxes(p, timeout=180) for p in runs], [[]] * len(runs))
        self.assertEqual(os.listdir(together.tmp), [])


class UnprivilegedCleanupTest(unittest.TestCase):
    """Read-only files need a Wine user that the attribute binds."""

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'cleanup-user', unprivileged=True)

    def test_attributes_released_by_the_poll_and_extra_file_kept(self):
        s = self.session
        fake = read_file(s.helper('QLM_FAKE_PROGRAM'))
        files = [entry(0, ARCHIVE, fake, FAKE),
                 entry(0, READONLY | ARCHIVE, b'read-only, held open', 'ro.txt'),
                 entry(1, HIDDEN | ARCHIVE, b'hidden', 'hidden.txt'),
                 entry(2, SYSTEM | ARCHIVE, b'system', 'system.txt'),
                 entry(3, ARCHIVE, b'other', 'other.txt')]
        installer = s.installer_from_manifest(
            'cleanup.exe', {'flags': TEMPORARY, 'run': FAKE},
            ['keep', 'keep\\inner', 'other'], files)
        run = TemporaryRun(s, 'cleanup')
        p = run.start(installer, hold='ro.txt,3000', leave='keep\\inner\\extra.txt')
        self.assertEqual(s.wait_boxes(p), [])
        lines = run.log_lines()
        self.assertIn('left keep\\inner\\extra.txt', lines)
        self.assertTrue(any(l.startswith('released ') for l in lines), lines)
        # Every extracted file and the directory "other" are gone; the
        # directories above the extra file stay, silently.
        self.assertEqual(tree_listing(run.root()), ['keep/', 'keep/inner/', 'keep/inner/extra.txt'])

    def test_without_a_program_files_that_resist_deletion_are_still_removed(self):
        # Read-only, hidden and system files cannot simply be deleted: the
        # poll makes them plain first, with no program to wait for.
        s = self.session
        files = [entry(0, READONLY | ARCHIVE, b'read-only', 'ro.txt'),
                 entry(1, HIDDEN | ARCHIVE, b'hidden', 'hidden.txt'),
                 entry(1, READONLY | HIDDEN | SYSTEM, b'all three', 'all.txt'),
                 entry(0, ARCHIVE, b'plain', 'plain.txt'),
                 entry(0, ARCHIVE, None, 'empty.txt')]
        installer = s.installer_from_manifest('resist.exe', {'flags': TEMPORARY}, ['sub'], files)
        run = TemporaryRun(s, 'resist')
        self.assertEqual(s.wait_boxes(run.start(installer)), [])
        self.assertEqual(os.listdir(run.tmp), [])

    def test_damage_found_after_writing_began_removes_everything(self):
        # An installer of 48 MiB is large enough that temporary mode writes
        # while the digest is still checked. The installer is read through a
        # gate that holds every read of the middle of big.bin until the run
        # has logged its first file, so the check is certain to be running
        # when writing begins. Whether the check then fails after the last
        # file, or a failure (here a disk filled up meanwhile, the big file
        # still open) comes first and waits for it: everything written goes,
        # the read-only file too, one integrity box, exit 2, no program
        # started.
        s = self.session
        fake = read_file(s.helper('QLM_FAKE_PROGRAM'))
        files = [entry(0, READONLY | ARCHIVE, b'read-only', 'ro.txt'),
                 entry(1, HIDDEN | ARCHIVE, b'hidden', 'hidden.txt'),
                 entry(0, ARCHIVE, fake, FAKE),
                 entry(1, ARCHIVE, random_bytes(48 << 20, 7), 'big.bin'),
                 entry(0, ARCHIVE, b'last', 'last.txt')]
        installer = s.installer_from_manifest('damaged.exe', {'flags': TEMPORARY, 'run': FAKE},
                                              ['sub'], files)
        with open(installer, 'r+b') as f:  # the last content byte
            f.seek(-(TRAILER + 1), os.SEEK_END)
            byte = f.read(1)
            f.seek(-1, os.SEEK_CUR)
            f.write(bytes([byte[0] ^ 0x40]))
        middle = os.path.getsize(installer) - TRAILER - (24 << 20)  # inside big.bin
        for case in ('damage found at the end', 'disk full during the check'):
            with self.subTest(case):
                name = case.replace(' ', '-')
                run = TemporaryRun(s, name)
                if case == 'disk full during the check':
                    disk = mount_small_filesystem(self, s.workpath(name, 'disk'), '64m')
                    run.tmp = s.make_dir(name, 'disk', 'tmp')
                stub_log = s.workpath(name, 'stub.log')
                gate = GatedDirectory(os.path.dirname(installer), s.workpath(name, 'gated'),
                                      middle, middle + 4096)
                with gate:
                    p = run.start(gate.path(os.path.basename(installer)),
                                  ['/LOG=' + windows_path(stub_log)])
                    # Written while the check ran: the premise of this test.
                    s.wait_for(lambda: any(l.startswith('file ') and l.endswith('\\ro.txt')
                                           for l in log_lines(stub_log)), timeout=120)
                    self.assertTrue(gate.wait_held())
                    if case == 'disk full during the check':
                        fill_up(os.path.join(disk, 'filler'))
                    gate.open_gate()
                    self.assertEqual(s.wait_boxes(p, timeout=120, exit_value=2), [INTEGRITY])
                self.assertEqual(os.listdir(run.tmp), [])
                self.assertEqual(run.log_lines(), [])  # the program never ran
                self.assertEqual(log_lines(stub_log)[-2:], ['error ' + INTEGRITY, 'exit 2'])
                if case == 'disk full during the check':
                    # The rest of big.bin could not be written: the run
                    # failed on the full disk first, and left the filler alone.
                    self.assertTrue(os.path.exists(os.path.join(disk, 'filler')))


if __name__ == '__main__':
    unittest.main()
