"""Names in any script and paths at any depth under Wine: an installer with
UTF-8 names installs its tree (accents, CJK, Cyrillic, Greek, emoji) into a
directory typed into the dialog or given with /S /D=, in any script;
temporary mode starts a program with such a name and removes all it made,
and a program too deep for the system to start is reported as such;
a tree about 1000 characters deep is installed, installed again over its
read-only files and removed whole by a temporary run's cleanup; and an
installer without the UTF-8 flag still decodes its 8-bit names in the ANSI
code page (1252 here), as before. Names are read back both through
FindFirstFileW (qlm_file_probe list) and from the Linux side of the prefix."""

import os
import re
import unittest

from extraction_fixture import (FILE_ATTRIBUTE_ARCHIVE as ARCHIVE,
                                FILE_ATTRIBUTE_READONLY as READONLY,
                                EXCEPTION_CAPTION, QUESTION, SETUP_TEXT, SETUP_TITLE, StubSession, filetime,
                                log_lines, read_file, tree_listing, windows_path)

FAKE = 'qlm_fake_program.exe'
TRACE = {'WINEDEBUG': 'fixme-all,trace+msgbox'}

# The table after the root, and the files: (directory index, name, contents).
DIRS = ['ソフト', 'Кириллица', 'Кириллица\\вложенная', 'emoji-😀🎉', 'Ελληνικά']
FILES = [(0, 'café-日本.txt', b'cafe'),
         (1, '表示.txt', b'display'),
         (2, 'файл.bin', bytes(range(256))),
         (3, 'глубже.txt', None),
         (4, '🎉 party 🎈.txt', b'party'),
         (5, 'αρχείο.txt', b'greek'),
         (0, 'ｆｕｌｌ　ｗｉｄｔｈ.txt', b'wide')]
EXPECTED = sorted(['ソフト/', 'Кириллица/', 'Кириллица/вложенная/', 'emoji-😀🎉/', 'Ελληνικά/',
                   'café-日本.txt', 'ソフト/表示.txt', 'Кириллица/файл.bin',
                   'Кириллица/вложенная/глубже.txt', 'emoji-😀🎉/🎉 party 🎈.txt',
                   'Ελληνικά/αρχείο.txt', 'ｆｕｌｌ　ｗｉｄｔｈ.txt'])


def entry(index, name, data, attributes=ARCHIVE):
    return (index, attributes, filetime(0), filetime(10), filetime(20), data, name)


def utf8_installer(session, installer, dirs, files, **settings):
    settings = dict({'utf8': '1'}, **settings)
    return session.installer_from_manifest(installer, settings, dirs, files, encoding='utf-8')


def probe_attributes(session, root):
    """{relative path: attributes} of the tree below root as FindFirstFileW
    names it (paths in tree_listing's form)."""
    out = session.helper_output('QLM_FILE_PROBE', ['list', windows_path(root)])
    return {name: int(attributes, 16) for name, attributes in
            (line.split('\t') for line in out.splitlines())}


def probe_listing(session, root):
    return sorted(probe_attributes(session, root))


def deep_dirs(levels=18):
    """Directory names of a chain about 1000 characters long (with the
    target's own path): each level 50 characters, a few in other scripts."""
    names, path = [], ''
    for i in range(levels):
        part = ('уровень-%02d-' % i if i % 3 == 0 else 'level-%02d-' % i)
        part += ('深' if i % 4 == 0 else 'x') * (50 - len(part))
        path = part if not path else path + '\\' + part
        names.append(path)
    return names


class UnicodeInstallTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'unicode')
        s = cls.session
        cls.proposed = s.workpath('предложено 提案')
        cls.installer = utf8_installer(
            s, 'unicode.exe', DIRS, [entry(*f) for f in FILES],
            name='Продукт 製品 😀', installdir=windows_path(cls.proposed))

    def check_tree(self, target):
        self.assertEqual(tree_listing(target), EXPECTED)
        self.assertEqual(probe_listing(self.session, target), EXPECTED)
        self.assertEqual(read_file(os.path.join(target, 'Кириллица', 'файл.bin')),
                         bytes(range(256)))

    def test_silent_install_into_a_directory_in_any_script(self):
        s = self.session
        target = s.workpath('цель 目标 🎯', 'ελληνικά')
        log = s.workpath('журнал 日志.log')
        p = s.run_to_end(self.installer, ['/S', '/LOG=' + windows_path(log),
                                          '/D=' + windows_path(target)], env=TRACE)
        self.assertEqual(p.boxes(), [])
        self.check_tree(target)
        self.assertFalse(os.path.exists(self.proposed))
        # The log is UTF-8, with each name whole.
        lines = read_file(log).decode('utf-8').split('\r\n')
        root = windows_path(target) + '\\'
        self.assertIn('file ' + root + 'ソフト\\表示.txt', lines)
        self.assertIn('dir ' + root + 'Кириллица\\вложенная', lines)
        self.assertEqual(lines[-2:], ['exit 0', ''])

    def test_proposed_directory_with_variables_in_any_script(self):
        # The proposed directory's variables expand to text in any script;
        # one that is not defined is refused by its name, and nothing is made.
        s = self.session
        base = s.workpath('переменная 変数')
        cases = [('%QLM_ЦЕЛЬ%\\ソフト', 0, os.path.join(base, 'ソフト')),
                 ('%未定義%\\ソフト', 3, None)]
        for n, (proposed, exit_value, target) in enumerate(cases):
            with self.subTest(proposed=proposed):
                installer = utf8_installer(s, 'variables-%d.exe' % n, DIRS,
                                           [entry(*f) for f in FILES], installdir=proposed)
                log = s.workpath('variables-%d.log' % n)
                s.run_to_end(installer, ['/S', '/LOG=' + windows_path(log)], exit_value,
                             env=dict(TRACE, QLM_ЦЕЛЬ=windows_path(base)))
                if target:
                    self.check_tree(target)
                else:
                    self.assertIn('error Undefined variable %未定義% in the install directory: '
                                  + proposed + '.',
                                  read_file(log).decode('utf-8').split('\r\n'))
                    # Relative: it would have been made in the current directory.
                    self.assertFalse(os.path.exists(s.workpath('%未定義%')))

    def test_dialog_shows_and_takes_a_directory_in_any_script(self):
        s = self.session
        p, window = s.open_dialog(self.installer, env=TRACE)
        text, field = s.dialog_texts()
        self.assertEqual(text, SETUP_TEXT % 'Продукт 製品 😀')
        self.assertEqual(field, windows_path(self.proposed))
        target = s.workpath('выбрано 選択', 'ソフト')
        # xdotool types a character outside the keyboard map through a spare
        # key, and now and then Wine misses one: typed again until the field
        # holds the whole path.
        for _ in range(3):
            s.replace_path(window, windows_path(target))
            if s.dialog_texts()[1] == windows_path(target):
                break
        self.assertEqual(s.dialog_texts()[1], windows_path(target))
        s.press(window, 'Return')
        # The question names the missing directory whole.
        self.assertEqual(s.answer_box(p, window, caption=SETUP_TITLE),
                         QUESTION % windows_path(target))
        self.assertEqual(p.wait(), 0)
        self.check_tree(target)


class TemporaryUnicodeProgramTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'unicode-temporary')

    def test_program_with_a_name_in_any_script_runs_and_everything_goes(self):
        s = self.session
        fake = read_file(s.helper('QLM_FAKE_PROGRAM'))
        installer = utf8_installer(
            s, 'temporary.exe', ['プログラム', 'プログラム\\データ'],
            [entry(1, '実行 программа.exe', fake), entry(2, 'данные.txt', b'data'),
             entry(0, 'café.txt', b'cafe')],
            flags='1', run='プログラム\\実行 программа.exe')
        # The temporary directory in another script too, as under a user
        # name such as Jürgen or Анна.
        tmp = s.make_dir('временные 一時 Jürgen')
        log = s.workpath('fake.log')
        p = s.start_program(installer, [], env=dict(
            TRACE, WINETMP=windows_path(tmp), WINETEMP=windows_path(tmp),
            QLM_FAKE_LOG=windows_path(log)))
        self.assertEqual(s.wait_boxes(p), [])
        lines = read_file(log).decode('utf-8').splitlines()
        self.assertIn('exit', lines)
        self.assertTrue(re.fullmatch(r'self=' + re.escape(windows_path(tmp)) +
                                     r'\\QLM\d+\\プログラム\\実行 программа\.exe', lines[2]),
                        lines[2])
        self.assertEqual(os.listdir(tmp), [])


class DeepProgramTest(unittest.TestCase):
    """A program beyond MAX_PATH: Windows starts one only with long paths
    turned on, Wine not at all; the run says why and leaves nothing."""

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'unicode-deep-program')

    def test_a_program_too_deep_to_start_is_reported_with_its_path(self):
        s = self.session
        dirs = deep_dirs()
        fake = read_file(s.helper('QLM_FAKE_PROGRAM'))
        installer = utf8_installer(s, 'deep-program.exe', dirs, [entry(len(dirs), FAKE, fake)],
                                   flags='1', run=dirs[-1] + '\\' + FAKE)
        tmp = s.make_dir('tmp')
        log = s.workpath('run.log')
        env = dict(TRACE, WINETMP=windows_path(tmp), WINETEMP=windows_path(tmp))
        # Silent: the exit value of a program that cannot start, the text in the log.
        s.run_to_end(installer, ['/S', '/LOG=' + windows_path(log)], 4, env=env)
        error = [line for line in read_file(log).decode('utf-8').split('\r\n')
                 if line.startswith('error ')]
        self.assertEqual(len(error), 1)
        match = re.fullmatch(r'error Windows cannot start a program whose path is longer than '
                             r'259 characters: (.*\\QLM\d+\\(.*))\.', error[0])
        self.assertTrue(match, error[0])
        self.assertEqual(match.group(2), dirs[-1] + '\\' + FAKE)  # the whole path
        self.assertEqual(os.listdir(tmp), [])
        # With windows: the same text in a box (Wine's trace shows only its
        # beginning, a text this long is cut there).
        p = s.start_program(installer, [], env=env)
        s.press(s.wait_window(EXCEPTION_CAPTION, process=p, pid=p.pid), 'Return')
        self.assertEqual(p.wait(), 4)
        traced = [line for line in p.stderr().splitlines() if 'MSGBOX_OnInit' in line]
        self.assertEqual(len(traced), 1)
        self.assertIn('Windows cannot start a program whose path is longer than 259 characters:',
                      traced[0])
        self.assertEqual(os.listdir(tmp), [])


class DeepTreeTest(unittest.TestCase):
    """As root Wine ignores the read-only attribute: these run as a user."""

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'unicode-deep', unprivileged=True)
        cls.dirs = deep_dirs()
        deepest = len(cls.dirs)
        cls.files = [entry(deepest, 'самый глубокий 最深.txt', b'deepest', READONLY | ARCHIVE),
                     entry(deepest // 2, 'middle.txt', b'middle'),
                     entry(deepest, 'empty.txt', None)]

    def test_install_reinstall_over_read_only_files_and_temporary_cleanup(self):
        s = self.session
        installer = utf8_installer(s, 'deep.exe', self.dirs, self.files)
        target = s.make_dir('target')
        deepest = windows_path(target) + '\\' + self.dirs[-1] + '\\самый глубокий 最深.txt'
        self.assertGreater(len(deepest), 1000)
        for run in ('first', 'again'):  # the second replaces the read-only file
            p = s.run_to_end(installer, ['/S', '/D=' + windows_path(target)], env=TRACE)
            self.assertEqual(p.boxes(), [], run)
            attributes = probe_attributes(s, target)
            deepest_name = self.dirs[-1].replace('\\', '/') + '/самый глубокий 最深.txt'
            self.assertEqual(attributes[deepest_name] & READONLY, READONLY, run)
            self.assertEqual(len(attributes), len(self.dirs) + len(self.files))
            self.assertEqual(tree_listing(target), sorted(attributes))
            path = os.path.join(target, *self.dirs[-1].split('\\'))
            self.assertEqual(read_file(os.path.join(path, 'самый глубокий 最深.txt')), b'deepest')

        # Temporary mode: the same tree written and removed whole, the
        # read-only file included.
        fake = read_file(s.helper('QLM_FAKE_PROGRAM'))
        temporary = utf8_installer(s, 'deep-temporary.exe', self.dirs,
                                   self.files + [entry(0, FAKE, fake)], flags='1', run=FAKE)
        tmp = s.make_dir('tmp')
        log = s.workpath('fake.log')
        p = s.start_program(temporary, [], env=dict(
            TRACE, WINETMP=windows_path(tmp), WINETEMP=windows_path(tmp),
            QLM_FAKE_LOG=windows_path(log)))
        self.assertEqual(s.wait_boxes(p), [])
        self.assertIn('exit', log_lines(log))
        self.assertEqual(os.listdir(tmp), [])


class LegacyNamesTest(unittest.TestCase):
    """Without the UTF-8 flag, stored bytes are text in the ANSI code page."""

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'unicode-legacy')

    def test_eight_bit_names_decode_in_the_ansi_code_page(self):
        s = self.session
        # Written as bytes 0xE9, 0xEF, 0x80 and 0x9C: in code page 1252 é, ï,
        # the euro sign and œ (the last two differ from ISO 8859-1).
        installer = s.installer_from_manifest(
            'legacy.exe', {'name': 'Caf\xe9'}, ['na\xefve'],
            [entry(0, 'caf\xe9.txt', b'1'), entry(1, 'price \x80 \x9cuvre.txt', b'2')])
        target = s.workpath('legacy target')
        log = s.workpath('legacy.log')
        p = s.run_to_end(installer, ['/S', '/LOG=' + windows_path(log),
                                     '/D=' + windows_path(target)], env=TRACE)
        self.assertEqual(p.boxes(), [])
        expected = ['café.txt', 'naïve/', 'naïve/price € œuvre.txt']
        self.assertEqual(tree_listing(target), expected)
        self.assertEqual(probe_listing(s, target), expected)
        lines = read_file(log).decode('utf-8').split('\r\n')
        self.assertIn('file ' + windows_path(target) + '\\naïve\\price € œuvre.txt', lines)


if __name__ == '__main__':
    unittest.main()
