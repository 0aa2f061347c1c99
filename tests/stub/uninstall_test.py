"""Installers packed with an uninstaller, under Wine: the install writes the
uninstaller, registers the product (read back with reg query) and makes
its Start-menu shortcuts (read back through the Shell's link object); the
uninstall, silent or confirmed, removes exactly what the install wrote and
is unchanged, keeps what the user added or changed with the directories
that hold it, removes the registration, and its own file goes once it has
ended; an install over an earlier version removes the files and shortcuts
that the new version dropped; a damaged record removes nothing."""

import os
import subprocess
import unittest

from extraction_fixture import (SETUP_TITLE, EXCEPTION_CAPTION, StubSession, random_bytes,
                                read_file, windows_path, write_file)
import stub_archive as sa

KEY = '\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\'
CONFIRM = 'Remove %s and all of its files?'
DONE = '%s was removed.'
DAMAGED = 'The uninstall information is damaged, so nothing was removed:\n%s'
EARLIER = {'bin/app.exe': random_bytes(5000, 1), 'readme.txt': b'version 1\r\n',
           'data/a.bin': random_bytes(3000, 2), 'old/legacy.dll': b'legacy', 'empty/': None}
LATER = {'bin/app.exe': random_bytes(6000, 3), 'readme.txt': b'version 2\r\n',
         'data/a.bin': random_bytes(3000, 2), 'data/b.bin': b'new in 2', 'empty/': None}


def listing(root):
    """Relative paths of every directory (ending in '/') and file below root."""
    found = set()
    for here, dirs, files in os.walk(root):
        found.update(os.path.relpath(os.path.join(here, d), root) + '/' for d in dirs)
        found.update(os.path.relpath(os.path.join(here, f), root) for f in files)
    return found


def tree_files(tree):
    return {k for k in tree if not k.endswith('/')} | \
        {p + '/' for k in tree for p in [os.path.dirname(k.rstrip('/'))] if p} | \
        {k for k in tree if k.endswith('/')}


class UninstallTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'uninstall')
        s = cls.session
        cls.earlier_tree = sa.write_tree(s.workpath('earlier'), EARLIER)
        cls.later_tree = sa.write_tree(s.workpath('later'), LATER)

    def pack(self, tree, name, *options):
        """A per-user installer unless options say otherwise."""
        return self.session.installer_from_tree(
            tree, name, '--name', 'Demo App', '--uninstaller', '--product-id', 'QlmDemo.' + name,
            '--product-version', '1.2.3', '--company', 'Quillmar Tests',
            *(options or ('--elevation', 'user')))

    def install(self, installer, target):
        self.session.run_to_end(installer, ['/S', '/D=' + windows_path(target)])

    def registry(self, product, hive='HKCU'):
        """reg query's exit value and the values of the product's key."""
        p = self.session.start_program('reg', ['query', hive + KEY + product],
                                       stdout=subprocess.PIPE)
        out, _ = p.popen.communicate(timeout=60)
        values = {}
        for line in out.decode('utf-8', 'replace').splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith('REG_'):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else '')
        return p.popen.returncode, values

    def shortcut(self, scope, name):
        """(target, working directory) of the shortcut NAME of the scope's
        Programs folder, or 'missing'; the same for its folder."""
        s = self.session
        folder = s.helper_output('QLM_SHORTCUT_READER', ['programs', scope]).strip()
        link = s.helper_output('QLM_SHORTCUT_READER', ['read', folder + '\\' + name + '.lnk'])
        parent = folder + '\\' + name.rsplit('\\', 1)[0]
        return (tuple(link.strip().split('\t')),
                s.helper_output('QLM_SHORTCUT_READER', ['read', parent]).strip())

    def wait_gone(self, path):
        try:
            self.session.wait_for(lambda: not os.path.exists(path))
        except AssertionError:
            raise AssertionError('%s is still there: %r' % (path, listing(os.path.dirname(path))))

    def test_install_registers_and_a_silent_uninstall_removes_it_all(self):
        # Packed for administrators: the machine's key (Wine runs every
        # program with an administrator's rights).
        s = self.session
        installer = self.pack(self.earlier_tree, 'silent.exe', '--elevation', 'admin',
                              '--shortcut', 'Demo Silent\\Demo App=bin/app.exe')
        target = s.workpath('Silent App')
        self.install(installer, target)
        uninstaller = os.path.join(target, 'uninstall.exe')
        self.assertEqual(listing(target), tree_files(EARLIER) | {'uninstall.exe'})
        # The uninstaller is the stub's image and the record, not the payload.
        self.assertLess(os.path.getsize(uninstaller), os.path.getsize(installer))
        root = windows_path(target)
        self.assertEqual(self.registry('QlmDemo.silent.exe')[0], 1)
        code, values = self.registry('QlmDemo.silent.exe', 'HKLM')
        self.assertEqual(code, 0)
        self.assertEqual(values['DisplayName'], ('REG_SZ', 'Demo App'))
        self.assertEqual(values['DisplayVersion'], ('REG_SZ', '1.2.3'))
        self.assertEqual(values['Publisher'], ('REG_SZ', 'Quillmar Tests'))
        self.assertEqual(values['DisplayIcon'], ('REG_SZ', root + '\\uninstall.exe'))
        self.assertEqual(values['InstallLocation'], ('REG_SZ', root))
        self.assertEqual(values['UninstallString'], ('REG_SZ', '"%s\\uninstall.exe"' % root))
        self.assertEqual(values['QuietUninstallString'],
                         ('REG_SZ', '"%s\\uninstall.exe" /S' % root))
        kilobytes = (sum(len(v) for v in EARLIER.values() if v) +
                     os.path.getsize(uninstaller) + 1023) // 1024
        self.assertEqual(values['EstimatedSize'], ('REG_DWORD', '0x%x' % kilobytes))
        # All users' Start menu, for a machine-wide product.
        link, _ = self.shortcut('machine', 'Demo Silent\\Demo App')
        self.assertEqual(link, (root + '\\bin\\app.exe', root + '\\bin'))
        self.assertEqual(self.shortcut('user', 'Demo Silent\\Demo App')[0], ('missing',))

        log = s.workpath('silent-uninstall.log')
        p = s.run_to_end(uninstaller, ['/S', '/LOG=' + windows_path(log)])
        self.assertEqual(p.boxes(), [])
        self.wait_gone(target)
        self.assertEqual(self.registry('QlmDemo.silent.exe', 'HKLM')[0], 1)
        self.assertEqual(self.shortcut('machine', 'Demo Silent\\Demo App'),
                         (('missing',), 'missing'))
        lines = read_file(log).decode('utf-8').split('\r\n')
        self.assertEqual(lines[-3:], ['done ' + DONE % 'QlmDemo.silent.exe', 'exit 0', ''])

    def test_confirmed_uninstall_keeps_what_the_user_added_or_changed(self):
        s = self.session
        installer = self.pack(self.earlier_tree, 'kept.exe')
        target = s.workpath('Kept App')
        self.install(installer, target)
        uninstaller = os.path.join(target, 'uninstall.exe')
        write_file(os.path.join(target, 'data', 'mine.txt'), b'the user\'s own')
        write_file(os.path.join(target, 'readme.txt'), b'edited by the user')
        s.give(target)
        # No: nothing changes.
        p = s.start_program(uninstaller)
        self.assertEqual(s.answer_box(p, None, 'n', SETUP_TITLE), CONFIRM % 'QlmDemo.kept.exe')
        self.assertEqual(p.wait(), 1)
        self.assertEqual(self.registry('QlmDemo.kept.exe')[0], 0)
        self.assertIn('bin/app.exe', listing(target))
        # Yes: the installed files go; the user's stay, with the directories
        # that hold them and the install directory itself.
        p = s.start_program(uninstaller)
        self.assertEqual(s.answer_box(p, None, 'Return', SETUP_TITLE),
                         CONFIRM % 'QlmDemo.kept.exe')
        self.assertEqual(s.answer_box(p, None, 'Return', SETUP_TITLE), DONE % 'QlmDemo.kept.exe')
        self.assertEqual(p.wait(), 0)
        self.wait_gone(uninstaller)
        self.assertEqual(listing(target), {'data/', 'data/mine.txt', 'readme.txt'})
        self.assertEqual(read_file(os.path.join(target, 'readme.txt')), b'edited by the user')
        self.assertEqual(self.registry('QlmDemo.kept.exe')[0], 1)

    def test_an_upgrade_removes_what_the_new_version_dropped(self):
        s = self.session
        target = s.workpath('Upgraded App')
        kept = ('--shortcut', 'Demo Upgrade\\App=bin/app.exe')
        self.install(self.pack(self.earlier_tree, 'upgrade.exe', '--elevation', 'user', *kept,
                               '--shortcut', 'Demo Upgrade\\Legacy=old/legacy.dll'), target)
        self.assertEqual(self.shortcut('user', 'Demo Upgrade\\Legacy')[0][0],
                         windows_path(target) + '\\old\\legacy.dll')
        self.install(self.pack(self.later_tree, 'upgrade.exe', '--elevation', 'user', *kept),
                     target)
        self.assertEqual(listing(target), tree_files(LATER) | {'uninstall.exe'})
        self.assertEqual(self.shortcut('user', 'Demo Upgrade\\Legacy')[0], ('missing',))
        self.assertEqual(self.shortcut('user', 'Demo Upgrade\\App')[0][0],
                         windows_path(target) + '\\bin\\app.exe')
        self.assertEqual(read_file(os.path.join(target, 'readme.txt')), b'version 2\r\n')
        # The later record still holds the install directory the first made.
        s.run_to_end(os.path.join(target, 'uninstall.exe'), ['/S'])
        self.wait_gone(target)
        self.assertEqual(self.shortcut('user', 'Demo Upgrade\\App'), (('missing',), 'missing'))

    def test_a_damaged_record_removes_nothing(self):
        s = self.session
        target = s.workpath('Damaged App')
        self.install(self.pack(self.earlier_tree, 'damaged.exe'), target)
        uninstaller = os.path.join(target, 'uninstall.exe')
        data = bytearray(read_file(uninstaller))
        data[-40] ^= 0x01  # inside the record's body or digest
        write_file(uninstaller, bytes(data))
        s.give(uninstaller)
        before = listing(target)
        p = s.run_to_end(uninstaller, ['/S'], 2)
        self.assertEqual(p.boxes(), [])
        p = s.start_program(uninstaller)
        text = s.answer_box(p, None, 'Return', EXCEPTION_CAPTION)
        self.assertTrue(text.startswith(DAMAGED % ''), text)
        self.assertEqual(p.wait(), 2)
        self.assertEqual(listing(target), before)
        self.assertEqual(self.registry('QlmDemo.damaged.exe')[0], 0)


if __name__ == '__main__':
    unittest.main()
