"""Static checks of a built stub: PE format and subsystem, imports only from
DLLs that Windows always loads from the system directory, the resources
(dialog templates 103 and 104, icon group 128, the message boxes' captions,
the two manifests, language 1033), the size, nothing that differs between
two builds (time stamps), no certificate table of its own (a signed
installer carries only the one its signer appends); and the manifest of
installers packed with each --elevation choice (needs QLM_TOOL, the
quillmar tool).

Usage: check_stub_image.py x86|x64 STUB.exe
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import pe_image

ARCH = {  # objdump, file format, machine, PE magic
    'x86': ('i686-w64-mingw32-objdump', 'pei-i386', 0x14C, 0x10B),
    'x64': ('x86_64-w64-mingw32-objdump', 'pei-x86-64', 0x8664, 0x20B),
}
# Known DLLs: always mapped from the system directory, never from the
# installer's folder. comctl32 is deliberately not among them.
KNOWN_DLLS = {'kernel32.dll', 'user32.dll', 'msvcrt.dll', 'advapi32.dll', 'gdi32.dll',
              'shell32.dll', 'ole32.dll', 'oleaut32.dll', 'ntdll.dll'}
# The shipped i686 stub fits 64 KiB; the x86_64 one keeps what it has come
# down to, with a little room.
MAX_SIZE = {'x86': 64 * 1024, 'x64': 73 * 1024}
# The build compacts the headers: no DOS program, the PE headers right
# after the DOS header; the i686 stub's headers and section table then fit
# one 512-byte step of the file (x86_64's optional header is longer).
MAX_HEADERS = {'x86': 0x200, 'x64': 0x400}
SUPPORTED_OS = {  # the compatibility ids of Windows 7, 8, 8.1 and 10/11
    '7': '35138b9a-5d96-4fbd-8e2d-a2440225f93a', '8': '4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38',
    '8.1': '1f676c76-80e1-4239-95bb-83d0f6d0da78', '10': '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a',
}
LANG_EN_US = 1033
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x20
DYNAMIC_BASE, NX_COMPAT = 0x40, 0x100  # DLL characteristics
BASE_RELOCATION_DIRECTORY = 5
STYLE = 0x80C008C0  # WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFONT

INSTALL_DIR_CONTROLS = [  # id, class, text, style, rect
    (1004, 'STATIC', 'Setup will...', 0x50020000, (11, 5, 193, 31)),
    (-1, 'STATIC', 'Install to:', 0x50020000, (12, 40, 33, 8)),
    (1000, 'EDIT', '', 0x50810080, (47, 38, 157, 14)),
    (1, 'BUTTON', 'OK', 0x50010000, (49, 62, 50, 14)),
    (2, 'BUTTON', 'Cancel', 0x50010000, (116, 62, 50, 14)),
]

arch, stub_path = None, None


class StubImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(stub_path, 'rb') as f:
            cls.data = f.read()
        cls.image = pe_image.PeImage(cls.data)
        cls.res = cls.image.resources()

    def resource(self, rtype, rid):
        self.assertIn((rtype, rid), sorted(self.res))
        entries = self.res[(rtype, rid)]
        self.assertEqual([lang for lang, _ in entries], [LANG_EN_US])
        return entries[0][1]

    def test_objdump_sees_a_gui_program_of_the_right_format(self):
        objdump, file_format, _, _ = ARCH[arch]
        out = subprocess.run([objdump, '-p', stub_path], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
        self.assertIn('file format %s' % file_format, out)
        self.assertRegex(out, r'Subsystem\s+00000002\s+\(Windows GUI\)')
        dlls = {line.split(':', 1)[1].strip().lower()
                for line in out.splitlines() if 'DLL Name:' in line}
        self.assertTrue(dlls, 'no imports found')
        self.assertLessEqual(dlls, KNOWN_DLLS)

    def test_the_installer_is_read_not_mapped(self):
        # The stub reads its own file through bounded windows, so a 32-bit
        # stub's address space never has to hold the installer: it imports
        # nothing that maps a file.
        out = subprocess.run([ARCH[arch][0], '-p', stub_path], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
        imported = set(re.findall(r'^\s+[0-9a-f]+\s+\d+\s+(\w+)\s*$', out, re.M))
        self.assertIn('ReadFile', imported)  # the pattern finds the imports
        self.assertFalse({'CreateFileMappingA', 'CreateFileMappingW', 'MapViewOfFile',
                          'MapViewOfFileEx', 'OpenFileMappingA'} & imported)

    def test_names_reach_the_system_through_the_wide_calls(self):
        # The ANSI form of a call would take a path or a text through the
        # code page: only the C runtime's start-up uses any (with fixed
        # ASCII names), and wsprintfA only formats.
        out = subprocess.run([ARCH[arch][0], '-p', stub_path], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
        imported = set(re.findall(r'^\s+[0-9a-f]+\s+\d+\s+(\w+)\s*$', out, re.M))
        self.assertIn('CreateFileW', imported)
        ansi = {name for name in imported if re.fullmatch(r'\w*[a-z0-9]A', name)}
        self.assertLessEqual(ansi, {'GetModuleHandleA', 'GetStartupInfoA', 'LoadLibraryA',
                                    'wsprintfA'})

    def test_headers_and_imports(self):
        _, _, machine, magic = ARCH[arch]
        self.assertEqual((self.image.machine, self.image.magic), (machine, magic))
        self.assertEqual(self.image.subsystem, 2)
        # A 32-bit stub that is large-address aware gets 4 GiB of address
        # space under 64-bit Windows instead of 2: 32-bit programs cannot run
        # on this kernel, even under Wine, so the flag is checked here.
        self.assertTrue(self.image.characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE)
        dlls = {d.lower() for d in self.image.imported_dlls()}
        self.assertNotIn('comctl32.dll', dlls)
        self.assertFalse({d for d in dlls if d.startswith(('libgcc', 'libstdc', 'libwinpthread'))})

    def test_hardened_and_entered_in_code(self):
        # Loaded at a random address (with the relocations that takes) and
        # with no data executable, whatever start-up the stub links.
        self.assertEqual(self.image.dll_characteristics & (DYNAMIC_BASE | NX_COMPAT),
                         DYNAMIC_BASE | NX_COMPAT)
        self.assertGreater(self.image.directories[BASE_RELOCATION_DIRECTORY][1], 0)
        entry = [name for name, rva, size, _ in self.image.sections
                 if rva <= self.image.entry_point < rva + size]
        self.assertEqual(entry, ['.text'])

    def test_compact_headers(self):
        # The loader maps the sections from where the table says they are:
        # they start right after the headers, in the table's order.
        e_lfanew = struct.unpack_from('<I', self.data, 0x3C)[0]
        self.assertEqual(e_lfanew, 0x40)
        opt = e_lfanew + 24
        size_of_headers = struct.unpack_from('<I', self.data, opt + 60)[0]
        self.assertLessEqual(size_of_headers, MAX_HEADERS[arch])
        table = opt + struct.unpack_from('<H', self.data, e_lfanew + 20)[0]
        count = struct.unpack_from('<H', self.data, e_lfanew + 6)[0]
        self.assertLessEqual(table + 40 * count, size_of_headers)
        raw = [struct.unpack_from('<II', self.data, table + 40 * i + 16) for i in range(count)]
        offsets = [offset for size, offset in raw if size]
        self.assertEqual(offsets[0], size_of_headers)
        ends = [offset + size for size, offset in raw if size]
        self.assertEqual(offsets[1:], ends[:-1])
        self.assertEqual(ends[-1], len(self.data))

    def test_stripped_and_small(self):
        out = subprocess.run([ARCH[arch][0], '-t', stub_path], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT).stdout.decode()
        self.assertNotRegex(out, r'\[\s*\d+\]\(sec')  # no symbol table entries
        self.assertLessEqual(len(self.data), MAX_SIZE[arch])

    def test_reproducible_build(self):
        # Two builds of the same source are byte-identical: no link time in
        # the file header, no debug directory, no time stamps in the
        # resource directory, no bound imports (their stamps).
        self.assertEqual(self.image.time_stamp, 0)
        self.assertEqual(self.image.directories[6], (0, 0))
        self.assertEqual(self.image.directories[11], (0, 0))
        self.assertEqual(set(self.image.resource_directory_stamps()), {0})

    def test_message_box_captions(self):
        # pack --title rewrites them; the built-in texts as the defaults.
        strings = pe_image.parse_string_block(self.resource(pe_image.RT_STRING, 1))
        self.assertEqual(strings[1:3], ['Quillmar Setup', 'Quillmar exception'])
        self.assertEqual(strings[:1] + strings[3:], [''] * 14)

    def test_no_security_entry(self):
        # Data directory 4 (Security): a signed stub would carry a table
        # inside every installer that no signature of the installer covers.
        self.assertEqual(self.image.directories[4], (0, 0))

    def test_progress_window_template(self):
        d = pe_image.parse_dialog(self.resource(pe_image.RT_DIALOG, 103))
        self.assertTrue(d['extended'])
        self.assertEqual((d['help_id'], d['exstyle'], d['style']), (0, 0, STYLE))
        self.assertEqual(d['rect'], (0, 0, 191, 35))
        self.assertEqual((d['menu'], d['class']), ('', ''))
        self.assertEqual(d['caption'], 'Quillmar Self-extracting EXE')
        self.assertEqual((d['point_size'], d['weight'], d['italic'], d['charset'], d['font']),
                         (8, 0, 0, 1, 'MS Sans Serif'))
        self.assertEqual(d['controls'], [{
            'help_id': 0, 'exstyle': 0x200, 'style': 0x50000000, 'rect': (18, 10, 154, 14),
            'id': 1000, 'class': 'msctls_progress32', 'text': 'Progress1'}])

    def test_install_dir_template(self):
        d = pe_image.parse_dialog(self.resource(pe_image.RT_DIALOG, 104))
        self.assertFalse(d['extended'])
        self.assertEqual((d['exstyle'], d['style']), (0, STYLE))
        self.assertEqual(d['rect'], (0, 0, 214, 84))
        self.assertEqual((d['menu'], d['class']), ('', ''))
        self.assertEqual(d['caption'], 'Quillmar Setup')
        self.assertEqual((d['point_size'], d['font']), (8, 'MS Sans Serif'))
        got = [(c['id'], c['class'], c['text'], c['style'], c['rect']) for c in d['controls']]
        self.assertEqual(got, INSTALL_DIR_CONTROLS)
        self.assertEqual([c['exstyle'] for c in d['controls']], [0] * 5)

    def test_icon_group(self):
        group = pe_image.parse_icon_group(self.resource(pe_image.RT_GROUP_ICON, 128))
        # width, height, colours, reserved, planes, bits, bytes, image id
        self.assertEqual([g[:6] for g in group], [(32, 32, 16, 0, 1, 4), (16, 16, 16, 0, 1, 4)])
        for _, _, _, _, _, _, size, image_id in group:
            self.assertEqual(len(self.resource(pe_image.RT_ICON, image_id)), size)
        self.assertEqual([g[6] for g in group], [744, 296])

    def test_process_manifest(self):
        manifest = self.resource(pe_image.RT_MANIFEST, 1).decode()
        self.assertEqual(re.findall(r'<requestedExecutionLevel level="(\w+)" uiAccess="false"/>',
                                    manifest), ['asInvoker'])
        self.assertEqual(sorted(re.findall(r'<supportedOS Id="\{([-0-9a-f]+)\}"/>', manifest)),
                         sorted(SUPPORTED_OS.values()))
        self.assertRegex(manifest, r'<dpiAware [^>]*>true</dpiAware>')
        self.assertRegex(manifest, r'<dpiAwareness [^>]*>PerMonitorV2, system</dpiAwareness>')
        self.assertRegex(manifest, r'<longPathAware xmlns="http://schemas.microsoft.com/SMI/'
                         r'2016/WindowsSettings">true</longPathAware>')
        # Common controls 6 stay out of the process manifest: the stub
        # activates them itself, only when no .local redirection is beside it.
        self.assertNotIn('Common-Controls', manifest)

    def test_common_controls_manifest(self):
        manifest = self.resource(pe_image.RT_MANIFEST, 3).decode()
        self.assertRegex(manifest, r'<assemblyIdentity type="win32" '
                         r'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" '
                         r'processorArchitecture="\*" publicKeyToken="6595b64144ccf1df"')

    def test_packed_installers_carry_the_chosen_level(self):
        tool = os.environ.get('QLM_TOOL')
        if not tool or not os.path.exists(tool):
            self.skipTest('QLM_TOOL is not set')
        work = tempfile.mkdtemp(prefix='qlm-elevation-')
        self.addCleanup(shutil.rmtree, work)
        os.makedirs(os.path.join(work, 'src'))
        with open(os.path.join(work, 'src', 'a.txt'), 'wb') as f:
            f.write(b'a')
        original = self.resource(pe_image.RT_MANIFEST, 1).decode()
        cases = [  # pack options, level
            (['--elevation', 'user'], 'asInvoker'),
            (['--elevation', 'admin'], 'requireAdministrator'),
            (['--elevation', 'admin', '--temporary'], 'requireAdministrator'),
            ([], 'requireAdministrator'),  # auto, proposed under Program Files
            (['--install-dir', '%ProgramFiles(x86)%\\App'], 'requireAdministrator'),
            (['--install-dir', '%LOCALAPPDATA%\\Programs\\App'], 'asInvoker'),
            (['--temporary'], 'asInvoker'),
            # Branding rebuilds the resources too.
            (['--title', 'Branded', '--product-version', '1.2.3'], 'requireAdministrator'),
        ]
        for n, (options, level) in enumerate(cases):
            with self.subTest(options=options):
                out = os.path.join(work, 'out%d.exe' % n)
                subprocess.run([tool, 'pack', os.path.join(work, 'src'), '-o', out, '--stub',
                                stub_path, '-q'] + options, check=True)
                with open(out, 'rb') as f:
                    packed = pe_image.PeImage(f.read())
                manifest = packed.resources()[(pe_image.RT_MANIFEST, 1)][0][1].decode()
                self.assertEqual(re.findall(r'level="(\w+)"', manifest), [level])
                # The same text apart from the element's attributes (which
                # grow for requireAdministrator: the resources are rebuilt).
                strip = lambda m: re.sub(r'<requestedExecutionLevel[^<]*/>', '', m)
                self.assertEqual(strip(manifest), strip(original))
                self.assertIn('>true</longPathAware>', manifest)
                self.assertEqual(packed.resources()[(pe_image.RT_MANIFEST, 3)],
                                 self.res[(pe_image.RT_MANIFEST, 3)])
                # The digest covers the rewritten manifest.
                subprocess.run([tool, 'verify', out], check=True, stdout=subprocess.DEVNULL)
                listing = subprocess.run([tool, 'list', out], check=True,
                                         stdout=subprocess.PIPE).stdout.decode()
                self.assertIn('(%s)' % level, listing)


if __name__ == '__main__':
    arch, stub_path = sys.argv[1], sys.argv[2]
    if arch not in ARCH:
        sys.exit(__doc__)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
