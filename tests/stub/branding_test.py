"""A branded installer under Wine (pack --title, --icon and version
information): every window it shows carries its title, in any script (the
install dialog, the question for a missing directory, the usage box, the
box of a damaged installer) and none the default caption."""

import os
import subprocess
import unittest

from extraction_fixture import (EXCEPTION_CAPTION, QUESTION, SETUP_TITLE, StubSession,
                                read_file, windows_path, write_file)

TITLE = 'Caf\u00e9 Setup \u2013 \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u5b89\u88c5'
USAGE_FIRST_LINE = 'Usage: setup.exe [/S] [/LOG=file] [/D=dir]'
INTEGRITY = 'Quillmar detected an error in this file.'


class BrandedInstallerTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'branding')
        s = cls.session
        tree = s.workpath('tree')
        write_file(os.path.join(tree, 'readme.txt'), b'read me\r\n')
        icon = s.workpath('app.ico')
        subprocess.run(['convert', '-size', '64x64', 'xc:#2050a0',
                        '-define', 'icon:auto-resize=256,32,16', icon], check=True)
        cls.target = s.workpath('installed', 'app')
        cls.installer = s.installer_from_tree(
            tree, 'branded.exe', '--name', 'Branded', '--install-dir', windows_path(cls.target),
            '--title', TITLE, '--icon', icon, '--product-version', '1.2.3', '--company', 'Example')

    def test_the_dialog_and_its_question_carry_the_title(self):
        s = self.session
        p = s.start_program(self.installer)
        window = s.wait_window(TITLE, process=p, pid=p.pid)
        self.assertEqual(s.windows(SETUP_TITLE, pid=p.pid), [])
        s.press(window, 'Return')  # the proposed directory does not exist yet
        self.assertEqual(s.answer_box(p, window, 'y', TITLE), QUESTION % windows_path(self.target))
        self.assertEqual(p.wait(), 0)
        self.assertEqual(read_file(os.path.join(self.target, 'readme.txt')), b'read me\r\n')

    def test_the_usage_box_and_the_error_box_carry_the_title(self):
        s = self.session
        p = s.start_program(self.installer, ['/?'])
        self.assertEqual(s.answer_box(p, None, 'Return', TITLE).split('\n')[0], USAGE_FIRST_LINE)
        self.assertEqual(p.wait(), 0)

        # A byte of the payload, not of the image: a byte of the image could
        # be the very caption the box is looked for by.
        damaged = bytearray(read_file(self.installer))
        payload = int.from_bytes(damaged[-100 + 4 * 11:-100 + 4 * 12], 'little')
        damaged[payload + 12] ^= 0x40
        copy = s.give(write_file(s.workpath('damaged.exe'), bytes(damaged)))
        p = s.start_program(copy)
        self.assertEqual(s.answer_box(p, None, 'Return', TITLE), INTEGRITY)
        self.assertEqual(p.wait(), 2)
        self.assertEqual(s.windows(EXCEPTION_CAPTION), [])


if __name__ == '__main__':
    unittest.main()
