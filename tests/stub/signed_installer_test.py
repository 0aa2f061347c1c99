"""Signed installers under Wine: an x86_64 installer signed with osslsigncode
and a throwaway certificate (once, and again with a nested second signature)
passes its self-check and writes every file; a signed installer with one
payload byte changed, bytes appended after the signature, or a Security entry
pointing inside the payload shows exactly one integrity box, writes nothing
and exits 2."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import stub_archive as sa
from extraction_fixture import StubSession, random_bytes, read_file, tree_listing, windows_path

TREE = {'readme.txt': b'signed hello\r\n', 'empty.txt': b'',
        'bin/data.bin': random_bytes(300000, 10), 'docs/deep/guide.txt': b'guide ' * 500}


def security_entry(blob):
    """File offset of the Security entry of a PE32+ image, and its two words."""
    optional = struct.unpack_from('<I', blob, 0x3C)[0] + 24
    assert struct.unpack_from('<H', blob, optional)[0] == 0x20B
    at = optional + 112 + 32
    return at, struct.unpack_from('<II', blob, at)


class SignedInstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = StubSession.for_test_class(cls, 'signed')
        keys = tempfile.mkdtemp(prefix='qlm-sign-')
        cls.addClassCleanup(shutil.rmtree, keys)
        cls.cert, cls.key = os.path.join(keys, 'cert.pem'), os.path.join(keys, 'key.pem')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
                        '-subj', '/CN=Quillmar Test Signer', '-keyout', cls.key, '-out', cls.cert],
                       check=True, capture_output=True)
        cls.source = sa.write_tree(cls.session.workpath('src'), TREE)
        cls.runs = 0

    def signed_installer(self, name, target, nested=False):
        """Packs the tree for target, signs it (twice when nested); returns the path."""
        s = self.session
        packed = s.installer_from_tree(self.source, name + '-packed.exe', '--name', name,
                                       '--install-dir', windows_path(target))
        out = s.workpath(name + '.exe')
        self.sign(packed, out)
        if nested:
            self.sign(out, out + '.nested', '-nest')
            os.replace(out + '.nested', out)
        checked = subprocess.run(['osslsigncode', 'verify', '-CAfile', self.cert, '-in', out],
                                 capture_output=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        return s.give(out)

    def sign(self, source, output, *extra):
        subprocess.run(['osslsigncode', 'sign', '-certs', self.cert, '-key', self.key,
                        '-h', 'sha256', *extra, '-in', source, '-out', output],
                       check=True, capture_output=True)

    def test_signed_installers_write_every_file(self):
        for name, nested in (('signed', False), ('nested', True)):
            with self.subTest(name):
                s = self.session
                target = s.make_dir(name + '-target')
                installer = self.signed_installer(name, target, nested)
                p, window = s.open_dialog(installer)
                s.press(window, 'Return')
                self.assertEqual(s.wait_boxes(p), [])
                self.assertEqual(tree_listing(target),
                                 ['bin/', 'bin/data.bin', 'docs/', 'docs/deep/',
                                  'docs/deep/guide.txt', 'empty.txt', 'readme.txt'])
                for rel, data in TREE.items():
                    self.assertEqual(read_file(os.path.join(target, rel)), data, rel)

    def test_damaged_signed_installers_are_refused(self):
        s = self.session
        target = s.make_dir('refused-target')
        signed = read_file(self.signed_installer('refused', target))
        entry_at, (table_at, table_size) = security_entry(signed)
        self.assertEqual(table_at + table_size, len(signed))
        payload = sa.header_word(signed[:table_at], sa.PAYLOAD_OFFSET_WORD)

        payload_byte = bytearray(signed)
        payload_byte[payload + 1000] ^= 0x01  # in the contents
        inside = bytearray(signed)
        at = (payload + 64) & ~7
        struct.pack_into('<II', inside, entry_at, at, len(signed) - at)
        cases = [('payload byte changed', bytes(payload_byte)),
                 ('bytes appended after the signature', signed + bytes(8)),
                 ('Security entry inside the payload', bytes(inside))]
        for label, data in cases:
            with self.subTest(label):
                SignedInstallerTest.runs += 1
                folder = s.make_dir('refused-run%d' % self.runs)
                exe = os.path.join(folder, 'setup.exe')
                with open(exe, 'wb') as f:
                    f.write(data)
                s.give(exe)
                # 2: the exit value of an integrity failure.
                p = s.run_to_end(exe, exit_value=2, cwd=folder)
                self.assertEqual(p.boxes(), [sa.INTEGRITY_MESSAGE])
                self.assertEqual(os.listdir(folder), ['setup.exe'])
                self.assertEqual(os.listdir(target), [])


if __name__ == '__main__':
    unittest.main(verbosity=2)
