"""Extraction by the stub under Wine: contents, directories, empty files,
stored times and attributes (read back inside Wine), replaced files, and the
failures that stop a run part-way, which remove what the run made and keep
what was there."""

import hashlib
import os
import struct
import unittest

import stub_archive as sa
from extraction_fixture import (FILE_ATTRIBUTE_ARCHIVE as ARCHIVE,
                                FILE_ATTRIBUTE_DIRECTORY as DIRECTORY,
                                FILE_ATTRIBUTE_HIDDEN as HIDDEN,
                                FILE_ATTRIBUTE_READONLY as READONLY,
                                FILE_ATTRIBUTE_SYSTEM as SYSTEM,
                                QUESTION, SETUP_TITLE, StubSession, filetime, log_lines,
                                random_bytes, read_file, tree_listing, windows_path, write_file)

INDEX_ERROR = 'Invalid index to byte array!'
INTEGRITY_MESSAGE = 'Quillmar detected an error in this file.'
CREATE_FILE_FAILED = 'Failed to create file:\n%s.'
CREATE_DIR_FAILED = 'Failed to create directory:\n%s.'
REPLACED = 'replaced %s (the earlier file cannot be restored)'


def entry(index, attributes, seconds, data, name):
    """A file record whose three times are distinct whole seconds."""
    return (index, attributes, filetime(seconds), filetime(seconds + 1000),
            filetime(seconds + 2000), data, name)


class ExtractionTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'extraction')

    def install(self, name, dirs, files, target=None, exit_value=0):
        """Runs a normal-mode installer into target (made if not given),
        pressing OK; returns (target, message boxes). The run must end with
        exit_value."""
        s = self.session
        target = target or s.make_dir(name)
        installer = s.installer_from_manifest(
            name + '.exe', {'name': name, 'installdir': windows_path(target)}, dirs, files)
        p, window = s.open_dialog(installer)
        s.press(window, 'Return')
        boxes = s.wait_boxes(p, exit_value=exit_value)
        return target, boxes

    def test_contents_directories_times_and_attributes(self):
        data = random_bytes(70000, 2)
        files = [
            entry(0, ARCHIVE, 10, data, 'data.bin'),
            entry(2, ARCHIVE, 20, b'deep\r\n', 'deep.txt'),
            entry(1, HIDDEN | ARCHIVE, 30, None, 'hidden-empty'),
            entry(1, SYSTEM, 40, b'sys', 'system.dat'),
            entry(0, READONLY | ARCHIVE, 50, b'read only', 'readonly.txt'),
            entry(0, ARCHIVE, 60, b'first record', 'twice.txt'),
            entry(0, ARCHIVE, 70, b'second', 'twice.txt'),
        ]
        target = self.session.make_dir('contents')
        # A longer file of the same name is replaced without a question.
        write_file(os.path.join(target, 'data.bin'), random_bytes(200000, 3))
        target, boxes = self.install('contents', ['sub', 'sub\\deep', 'empty'], files, target)
        self.assertEqual(boxes, [])
        expected = ['data.bin', 'empty/', 'readonly.txt', 'sub/', 'sub/deep/', 'sub/deep/deep.txt',
                    'sub/hidden-empty', 'sub/system.dat', 'twice.txt']
        self.assertEqual(tree_listing(target), expected)

        # Times first: reading the contents from Linux would move access times.
        paths = {'data.bin': 0, 'sub/deep/deep.txt': 1, 'sub/hidden-empty': 2,
                 'sub/system.dat': 3, 'readonly.txt': 4, 'twice.txt': 6}
        stats = self.session.stat(*[os.path.join(target, p) for p in paths])
        for rel, i in paths.items():
            with self.subTest(file=rel):
                attributes, access, write = stats[os.path.join(target, rel)]
                # Wine reports every plain file as one to archive.
                self.assertEqual(attributes, files[i][1] | ARCHIVE)
                self.assertEqual((access, write), (files[i][3], files[i][4]))
        empty = self.session.stat(os.path.join(target, 'empty'))[os.path.join(target, 'empty')]
        self.assertTrue(empty[0] & DIRECTORY)

        self.assertEqual(read_file(os.path.join(target, 'data.bin')), data)
        self.assertEqual(read_file(os.path.join(target, 'sub', 'deep', 'deep.txt')), b'deep\r\n')
        self.assertEqual(read_file(os.path.join(target, 'sub', 'hidden-empty')), b'')
        self.assertEqual(read_file(os.path.join(target, 'twice.txt')), b'second')

    def test_failure_part_way_removes_what_the_run_made_and_keeps_the_rest(self):
        # The fourth record names a directory outside the table, after a new
        # file, a replaced one and a file in a new directory were written:
        # the run stops there and removes what it made (the directories the
        # dialog made for a missing target too); what was there before
        # stays, and the log names the file it replaced, whose earlier
        # contents are gone.
        s = self.session
        files = [entry(0, ARCHIVE, 10, b'one', 'one.txt'),
                 entry(0, ARCHIVE, 20, b'new contents', 'replaced.txt'),
                 entry(2, ARCHIVE, 30, b'deep', 'deep.txt'),
                 entry(3, ARCHIVE, 40, b'never', 'never.txt')]
        for case in ('existing target', 'target made by the dialog'):
            with self.subTest(case):
                name = case.split()[0]
                parent = s.make_dir(name + '-parent')
                write_file(os.path.join(parent, 'other.txt'), b'not the run\'s')
                if case == 'existing target':
                    target = s.make_dir(name + '-parent', 'app')
                    write_file(os.path.join(target, 'replaced.txt'), b'earlier contents')
                    write_file(os.path.join(target, 'kept.txt'), b'kept')
                else:
                    target = os.path.join(parent, 'new', 'app')
                installer = s.installer_from_manifest(
                    name + '.exe', {'name': name, 'installdir': windows_path(target)},
                    ['sub', 'sub\\deep'], files)
                log = s.workpath(name + '.log')
                p, window = s.open_dialog(installer, ['/LOG=' + windows_path(log)])
                s.press(window, 'Return')
                if case != 'existing target':
                    s.answer_box(p, window, 'y', SETUP_TITLE)
                self.assertEqual(s.wait_boxes(p, exit_value=5)[-1], INDEX_ERROR)
                # The failure, what the removal could not undo, the exit code.
                lines = log_lines(log)
                if case == 'existing target':
                    self.assertEqual(tree_listing(parent), ['app/', 'app/kept.txt',
                                                            'app/replaced.txt', 'other.txt'])
                    self.assertEqual(read_file(os.path.join(target, 'replaced.txt')),
                                     b'new contents')
                    self.assertEqual(lines[-3:], [
                        'error ' + INDEX_ERROR,
                        REPLACED % (windows_path(target) + '\\replaced.txt'), 'exit 5'])
                else:
                    self.assertEqual(tree_listing(parent), ['other.txt'])
                    self.assertEqual(lines[-2:], ['error ' + INDEX_ERROR, 'exit 5'])

    def test_table_directory_is_named_as_stored_when_it_cannot_be_created(self):
        s = self.session
        target = s.make_dir('blocked')
        write_file(os.path.join(target, 'sub'), b'a file where a directory should be')
        files = [entry(2, ARCHIVE, 10, b'x', 'x.txt')]
        _, boxes = self.install('blocked', ['sub', 'sub\\deep'], files, target, exit_value=3)
        self.assertEqual(boxes, [CREATE_DIR_FAILED % 'sub\\deep'])
        self.assertEqual(tree_listing(target), ['sub'])

    def test_compressed_installers_write_every_byte(self):
        # Packed by the tool in blocks by kind, silently: trees of every kind
        # and of one kind, empty files, a file larger than a block (level 1
        # cuts groups at 4 MiB); the one-stream form (version 1) made from
        # one-block installers, with and without the x86 filter; stored.
        # Wine's own x86-64 programs, where pack picks the x64 filter within
        # their code sections.
        s = self.session
        stub = read_file(os.environ['QLM_STUB'])
        executables = {'bin/stub.exe': stub, 'bin/copy.dll': b'MZ' + stub[:1:-1]}
        # 32-bit code (the build's i686 stub, next to the tool's tree): pack
        # picks the x86 filter, which the one-stream form has.
        code32 = read_file(os.path.join(os.path.dirname(os.environ['QLM_TOOL']), os.pardir, 'stub',
                                        'quillmar-sfx-x86.exe'))
        wine = '/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/'
        programs = {'bin/' + name: read_file(wine + name)
                    for name in ('ntdll.dll', 'msvcrt.dll', 'notepad.exe')}
        texts = {'docs/readme.txt': b'every file of the tree\r\n' * 20000,
                 'docs/empty.txt': b'', 'notes.md': b'# notes\n' * 300}
        noise = {'big.bin': random_bytes(300000, 7) * 2, 'tail.bin': random_bytes(3, 8)}
        trees = [
            ('mixed', dict(executables, **texts, **noise), (), None),
            ('executables', executables, (), None),
            ('text', texts, (), None),
            ('incompressible', {'a.zip': random_bytes(200000, 1), 'b.jpg': random_bytes(150000, 2)},
             (), None),
            ('empty', {'a.txt': b'', 'd/b': b''}, (), None),
            ('huge', {'huge.log': b'a huge line of log text\n' * 250000, 'small.txt': b'small'},
             ('--level', '1'), None),
            ('one stream', texts, (), sa.as_version_1),
            ('one stream, x86', {'bin/old.exe': code32}, (), sa.as_version_1),
            ('x64 programs', dict(programs, **texts), (), None),
            ('stored', dict(executables, **texts, **noise), ('--store',), None),
        ]
        for name, files, options, rewrite in trees:
            with self.subTest(name):
                tree = s.workpath('tree-' + name)
                for rel, data in files.items():
                    write_file(os.path.join(tree, *rel.split('/')), data)
                installer = s.installer_from_tree(tree, name + '.exe', *options)
                if rewrite:
                    write_file(installer, rewrite(read_file(installer)))
                if name == 'x64 programs':
                    codings = [b[4] for b in sa.block_table(read_file(installer))]
                    # The x64 filter (0x400) within the programs' code ranges (0x800).
                    self.assertEqual(codings[0] & 0xC00, 0xC00, [hex(c) for c in codings])
                target = s.make_dir('unpacked-' + name)
                s.run_to_end(installer, ['/S', '/D=' + windows_path(target)])
                self.assertEqual(tree_listing(target), tree_listing(tree))
                for rel, data in files.items():
                    self.assertEqual(read_file(os.path.join(target, *rel.split('/'))), data, rel)

    def test_damaged_compressed_stream_is_refused(self):
        # A flipped bit inside the second block's LZMA stream, with the
        # digest made to match: the decoder, not the self-check, must stop
        # the run.
        s = self.session
        tree = s.workpath('damaged-tree')
        write_file(os.path.join(tree, 'data.txt'), b'some text to compress\n' * 5000)
        write_file(os.path.join(tree, 'bin', 'tool.exe'), read_file(os.environ['QLM_STUB']))
        target = s.make_dir('damaged')
        installer = s.installer_from_tree(tree, 'damaged.exe', '--install-dir', windows_path(target))
        blob = bytearray(read_file(installer))
        _, _, offset, size, _, _ = sa.block_table(blob)[1]
        blob[offset + size // 2] ^= 0x10
        blob[-16:] = hashlib.md5(bytes(blob[:-16])).digest()
        write_file(installer, bytes(blob))
        p, window = s.open_dialog(installer)
        s.press(window, 'Return')
        self.assertEqual(s.wait_boxes(p, exit_value=2), [INTEGRITY_MESSAGE])  # damaged installer
        self.assertEqual(tree_listing(target), [])  # the partial data.txt went

    def test_no_files_still_creates_the_directories(self):
        target, boxes = self.install('nofiles', ['a', 'a\\b', 'c'], [])
        self.assertEqual(boxes, [])
        self.assertEqual(tree_listing(target), ['a/', 'a/b/', 'c/'])


class UnprivilegedExtractionTest(unittest.TestCase):
    """As root, Wine ignores the read-only attribute; these run as a user."""

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'extraction-user', unprivileged=True)

    def install(self, name, files, target, exit_value=0):
        installer = self.session.installer_from_manifest(
            name + '.exe', {'name': name, 'installdir': windows_path(target)}, [], files)
        p, window = self.session.open_dialog(installer)
        self.session.press(window, 'Return')
        return self.session.wait_boxes(p, exit_value=exit_value)

    def assert_stamped(self, target, files):
        """Each file has its stored contents, times and attributes (only the
        read-only bit where it is stored: Wine drops hidden and system then)."""
        paths = [os.path.join(target, f[6]) for f in files]
        stats = self.session.stat(*paths)
        for path, f in zip(paths, files):
            with self.subTest(file=f[6]):
                attributes, access, write = stats[path]
                mask = READONLY if f[1] & READONLY else READONLY | HIDDEN | SYSTEM
                self.assertEqual(attributes & mask, f[1] & mask)
                self.assertEqual((access, write), (f[3], f[4]))
                self.assertEqual(read_file(path), f[5])

    def test_read_only_entry_and_existing_read_only_file(self):
        # A read-only file in the way is made writable and replaced; it
        # takes the stored attributes (here none of the three).
        s = self.session
        target = s.make_dir('target')
        locked = write_file(os.path.join(target, 'locked.txt'), b'keep me')
        s.give(locked)
        os.chmod(locked, 0o444)
        files = [entry(0, READONLY | ARCHIVE, 10, b'stored read-only', 'first.txt'),
                 entry(0, ARCHIVE, 20, b'new', 'locked.txt'),
                 entry(0, ARCHIVE, 30, b'after', 'after.txt')]
        self.assertEqual(self.install('locked', files, target), [])
        self.assertEqual(tree_listing(target), ['after.txt', 'first.txt', 'locked.txt'])
        self.assert_stamped(target, files)

    def test_second_install_replaces_read_only_hidden_and_system_files(self):
        # (name, attributes of the first install, of the second)
        table = [('ro.txt', READONLY | ARCHIVE, READONLY | ARCHIVE),
                 ('ro-then-plain.txt', READONLY | ARCHIVE, ARCHIVE),
                 ('hidden.txt', HIDDEN | ARCHIVE, HIDDEN | ARCHIVE),
                 ('hidden-then-plain.txt', HIDDEN | ARCHIVE, ARCHIVE),
                 ('system-then-hidden.txt', SYSTEM, HIDDEN),
                 ('all-three.txt', READONLY | HIDDEN | SYSTEM | ARCHIVE, SYSTEM | ARCHIVE),
                 ('plain-then-ro.txt', ARCHIVE, READONLY)]
        target = self.session.make_dir('twice')
        for run, column in (('first', 1), ('second', 2)):
            files = [entry(0, row[column], 100 * column + n, b'%s %s' % (run.encode(), row[0].encode()),
                           row[0]) for n, row in enumerate(table)]
            with self.subTest(run=run):
                self.assertEqual(self.install('twice-' + run, files, target), [])
                self.assert_stamped(target, files)

    def test_read_only_file_the_user_cannot_change_stops_the_run_unchanged(self):
        if os.geteuid() != 0:
            self.skipTest('needs a file that the Wine user does not own')
        s = self.session
        target = s.make_dir('foreign')
        # Owned by root: the Wine user can neither write it nor make it writable.
        foreign = write_file(os.path.join(target, 'foreign.txt'), b'keep me')
        os.chmod(foreign, 0o444)
        files = [entry(0, ARCHIVE, 10, b'one', 'one.txt'),
                 entry(0, ARCHIVE, 20, b'new', 'foreign.txt'),
                 entry(0, ARCHIVE, 30, b'never', 'never.txt')]
        self.assertEqual(self.install('foreign', files, target, exit_value=3),
                         [CREATE_FILE_FAILED % (windows_path(target) + '\\foreign.txt')])
        # one.txt was the run's, and went with the failure.
        self.assertEqual(tree_listing(target), ['foreign.txt'])
        self.assertEqual(read_file(foreign), b'keep me')
        self.assertEqual(os.stat(foreign).st_mode & 0o777, 0o444)


if __name__ == '__main__':
    unittest.main()
