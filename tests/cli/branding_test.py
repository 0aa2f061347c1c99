#!/usr/bin/env python3
"""pack --icon, --title and the version options on the build's i686 stub:
list reads them back, the installer's resources read the same through an
independent reader (tests/stub/pe_image.py), objdump reads its headers,
osslsigncode signs and verifies it; malformed icons, bad option values and
stubs that cannot be branded are refused."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from quillmar_test import STUB_X86, TOOL, ToolTestCase, run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stub"))
import pe_image  # noqa: E402

OBJDUMP = "i686-w64-mingw32-objdump"
DEFAULT_TITLE, DEFAULT_PROGRESS_TITLE = "Quillmar Setup", "Quillmar Self-extracting EXE"
# Text in several scripts, each reaching the installer as UTF-16.
SCRIPTS = {
    "Latin": "Soci\u00e9t\u00e9 G\u00e9n\u00e9rale \u2013 \u00c9dition \u00e0 Z\u00fcrich",
    "Greek": "\u0395\u03b3\u03ba\u03b1\u03c4\u03ac\u03c3\u03c4\u03b1\u03c3\u03b7",
    "Cyrillic": "\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b",
    "Arabic": "\u0628\u0631\u0646\u0627\u0645\u062c \u0627\u0644\u062a\u062b\u0628\u064a\u062a",
    "Hebrew": "\u05ea\u05d5\u05db\u05e0\u05d4 \u05dc\u05d4\u05ea\u05e7\u05e0\u05d4",
    "Devanagari": "\u0938\u0947\u091f\u0905\u092a \u0915\u093e\u0930\u094d\u092f\u0915\u094d\u0930\u092e",
    "CJK": "\u5b89\u88c5\u7a0b\u5e8f \u30bb\u30c3\u30c8\u30a2\u30c3\u30d7 \uc124\uce58",
    "Thai": "\u0e15\u0e34\u0e14\u0e15\u0e31\u0e49\u0e07\u0e42\u0e1b\u0e23\u0e41\u0e01\u0e23\u0e21",
    "Emoji (surrogate pairs)": "Rocket \U0001F680 Setup \U0001F4E6",
}


def ico_images(data):
    """[(width, height, bits, bytes)] of an .ico file, in its order."""
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, bits, data[offset:offset + size]))
    return images


def bitmap_ico(side, bits=32):
    """An .ico of one bitmap image: header, colour rows and mask rows."""
    row, mask = (side * bits + 31) // 32 * 4, (side + 31) // 32 * 4
    image = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, bits, 0, 0, 0, 0, 0, 0)
    image += bytes((i * 7) & 0xFF for i in range(side * row)) + bytes(side * mask)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, bits, len(image), 22)
    return header + entry + image


def version_strings(listing):
    return listing["version"]["strings"] if listing["version"] else None


class BrandingTestCase(ToolTestCase):
    def setUp(self):
        super().setUp()
        self.stub = STUB_X86
        self.write("readme.txt", b"read me\n")
        self.write("bin/app.dat", bytes(range(256)) * 40)

    def make_ico(self, name, sizes):
        """A real .ico from ImageMagick: a bitmap per size, PNG at 256."""
        out = self.path(name)
        subprocess.run(["convert", "-size", "256x256", "gradient:#2050a0-#f0c040",
                        "-define", "icon:auto-resize=" + ",".join(map(str, sizes)), out],
                       check=True)
        return out

    def read_stub(self):
        with open(STUB_X86, "rb") as f:
            return f.read()

    def image(self, name="out.exe"):
        return pe_image.PeImage(self.read(name))

    @staticmethod
    def objdump(path):
        """objdump's headers and its sections [(name, size, rva, file offset)]."""
        out = subprocess.run([OBJDUMP, "-p", "-h", path], check=True,
                             capture_output=True).stdout.decode()
        # The section lines end with the alignment: the import table's lines,
        # rows of hex words too, do not.
        sections = re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]{8})\s+([0-9a-f]{8})\s+[0-9a-f]{8}\s+"
                              r"([0-9a-f]{8})\s+2\*\*\d+$", out, re.M)
        return out, [(n, int(size, 16), int(vma, 16) - 0x400000, int(raw, 16))
                     for n, size, vma, raw in sections]

    def assert_headers_read_by_objdump(self, name):
        """objdump's view: the format, the resource entry at .rsrc, sections
        that follow each other, SizeOfImage past the last one."""
        out, sections = self.objdump(self.path(name))
        self.assertTrue("file format pei-i386" in out, "objdump does not read " + name)
        self.assertEqual([n for n, *_ in sections][-2:], [".rsrc", ".reloc"])
        for (_, size, vma, _), (_, _, next_vma, _) in zip(sections, sections[1:]):
            self.assertEqual(next_vma, (vma + size + 0xFFF) & ~0xFFF)
        rsrc = sections[-2]
        entry = re.search(r"Entry 2 ([0-9a-f]{8}) ([0-9a-f]{8}) Resource Directory", out)
        self.assertEqual((int(entry.group(1), 16), int(entry.group(2), 16)), (rsrc[2], rsrc[1]))
        size_of_image = int(re.search(r"SizeOfImage\s+([0-9a-f]+)", out).group(1), 16)
        last = sections[-1]
        self.assertEqual(size_of_image, (last[2] + last[1] + 0xFFF) & ~0xFFF)
        self.assertEqual(re.search(r"CheckSum\s+(\S+)", out).group(1), "00000000")
        return sections


class BrandingTest(BrandingTestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="qlm-brand-sign-")
        cls.cert, cls.key = (os.path.join(cls.keys, n) for n in ("cert.pem", "key.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Quillmar Test Signer", "-keyout", cls.key, "-out", cls.cert],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys)

    def test_a_branded_installer_reads_back_everywhere(self):
        ico = self.make_ico("app.ico", [256, 48, 32, 16])
        title = "Caf\u00e9 Setup \u2013 " + SCRIPTS["Greek"]
        self.pack("src", "MyApp-2.3-setup.exe", "--name", "My App", "--icon", ico,
                  "--title", title, "--product-version", "2.3.1",
                  "--company", SCRIPTS["Latin"], "--description", SCRIPTS["CJK"],
                  "--copyright", "\u00a9 2026 " + SCRIPTS["Hebrew"],
                  "--product-name", SCRIPTS["Emoji (surrogate pairs)"])
        listing = self.list_json("MyApp-2.3-setup.exe")
        self.assertEqual((listing["title"], listing["progress_title"]), (title, title))
        images = ico_images(self.read("app.ico"))
        self.assertEqual([(i["width"], i["height"], i["bit_count"], i["size"]) for i in listing["icon"]],
                         [(w, h, bits, len(data)) for w, h, bits, data in images])
        self.assertEqual(images[0][3][:4], b"\x89PNG")  # ImageMagick compresses the 256 px one
        self.assertEqual(listing["version"]["file_version"], "2.3.1.0")
        self.assertEqual(listing["version"]["product_version"], "2.3.1.0")
        self.assertEqual(version_strings(listing), {
            "CompanyName": SCRIPTS["Latin"],
            "FileDescription": SCRIPTS["CJK"],
            "FileVersion": "2.3.1",
            "InternalName": "MyApp-2.3-setup",
            "LegalCopyright": "\u00a9 2026 " + SCRIPTS["Hebrew"],
            "OriginalFilename": "MyApp-2.3-setup.exe",
            "ProductName": SCRIPTS["Emoji (surrogate pairs)"],
            "ProductVersion": "2.3.1",
        })
        text = run("list", self.path("MyApp-2.3-setup.exe")).stdout.decode()
        self.assertIn("Title:           " + title + "\n", text)
        self.assertIn("Icon:            4 images: 256x256 32-bit, 48x48 32-bit, 32x32 32-bit, "
                      "16x16 32-bit\n", text)
        self.assertIn("Version:         2.3.1.0 (product 2.3.1.0)\n", text)
        self.assertIn("  CompanyName:       " + SCRIPTS["Latin"] + "\n", text)

        # The independent reader sees the same resources: the group names
        # icon resources holding the .ico's images byte for byte, both
        # dialogs and both message-box captions carry the title, and what
        # the options do not touch is the stub's own.
        res = self.image("MyApp-2.3-setup.exe").resources()
        stub = pe_image.PeImage(self.read_stub()).resources()
        group = pe_image.parse_icon_group(res[(pe_image.RT_GROUP_ICON, 128)][0][1])
        self.assertEqual([res[(pe_image.RT_ICON, g[7])][0][1] for g in group],
                         [data for *_, data in images])
        for dialog in (103, 104):
            self.assertEqual(pe_image.parse_dialog(res[(pe_image.RT_DIALOG, dialog)][0][1])["caption"],
                             title)
        strings = pe_image.parse_string_block(res[(pe_image.RT_STRING, 1)][0][1])
        self.assertEqual(strings[1:3], [title, title])
        self.assertEqual(res[(pe_image.RT_MANIFEST, 3)], stub[(pe_image.RT_MANIFEST, 3)])
        self.assertEqual(sorted(k for k in res if k[0] == pe_image.RT_ICON),
                         [(pe_image.RT_ICON, i) for i in range(1, len(images) + 1)])
        # Captions keep the controls in place.
        self.assertEqual(pe_image.parse_dialog(res[(pe_image.RT_DIALOG, 104)][0][1])["controls"],
                         pe_image.parse_dialog(stub[(pe_image.RT_DIALOG, 104)][0][1])["controls"])

        self.assert_headers_read_by_objdump("MyApp-2.3-setup.exe")
        self.assertEqual(run("verify", self.path("MyApp-2.3-setup.exe")).returncode, 0)
        extracted = run("extract", self.path("MyApp-2.3-setup.exe"), "-C", self.path("x"))
        self.assertEqual(extracted.returncode, 0, extracted.stderr)
        self.assertEqual(self.read("x/bin/app.dat"), self.read("src/bin/app.dat"))

    def test_version_strings_and_titles_in_several_scripts(self):
        for script, text in SCRIPTS.items():
            with self.subTest(script):
                self.pack("src", "out.exe", "--product-name", text, "--title", text, "-q")
                listing = self.list_json()
                self.assertEqual(version_strings(listing)["ProductName"], text)
                self.assertEqual(version_strings(listing)["FileDescription"], text + " Setup")
                self.assertEqual(listing["title"], text)

    def test_without_options_the_stubs_own_look_stays(self):
        self.pack("src", "plain.exe", "-q")
        listing = self.list_json("plain.exe")
        self.assertEqual((listing["title"], listing["progress_title"]),
                         (DEFAULT_TITLE, DEFAULT_PROGRESS_TITLE))
        self.assertEqual([(i["width"], i["bit_count"]) for i in listing["icon"]], [(32, 4), (16, 4)])
        self.assertEqual(listing["version"]["file_version"], "0.1.0.0")
        self.assertEqual(version_strings(listing)["FileDescription"],
                         "Quillmar self-extracting installer")
        stub, packed = pe_image.PeImage(self.read_stub()), self.image("plain.exe")
        ours = packed.resources()
        for key, value in stub.resources().items():
            if key != (pe_image.RT_MANIFEST, 1):  # the execution level
                self.assertEqual(ours[key], value, key)

    def test_version_defaults(self):
        cases = [  # options, fixed version, strings expected beside the file names
            (["--company", "Example Corp"], "0.0.0.0",
             {"CompanyName": "Example Corp", "FileDescription": "src Setup", "ProductName": "src"}),
            (["--product-version", "1.2.3.4", "--name", "Demo"], "1.2.3.4",
             {"FileDescription": "Demo Setup", "FileVersion": "1.2.3.4", "ProductName": "Demo",
              "ProductVersion": "1.2.3.4"}),
            (["--product-version", "7.0.65535", "--product-name", "Other", "--name", "Demo",
              "--description", "Installs Other"], "7.0.65535.0",
             {"FileDescription": "Installs Other", "FileVersion": "7.0.65535",
              "ProductName": "Other", "ProductVersion": "7.0.65535"}),
        ]
        for options, fixed, strings in cases:
            with self.subTest(options=options):
                self.pack("src", "setup.v2.exe", "-q", *options)
                listing = self.list_json("setup.v2.exe")
                self.assertEqual(listing["version"]["file_version"], fixed)
                self.assertEqual(version_strings(listing),
                                 dict(strings, InternalName="setup.v2",
                                      OriginalFilename="setup.v2.exe"))
                self.assertEqual(listing["title"], DEFAULT_TITLE)  # the title is its own option

    def test_a_resource_section_grown_far_past_its_size_signs_and_verifies(self):
        # A 256 px bitmap icon: about 270 KB in a section of about 4 KB.
        with open(self.path("big.ico"), "wb") as f:
            f.write(bitmap_ico(256))
        self.pack("src", "big.exe", "--icon", self.path("big.ico"), "--title", "Big",
                  "--product-version", "1.0.0", "--reproducible", "big")
        sections = self.assert_headers_read_by_objdump("big.exe")
        stub_rsrc = [s for s in self.objdump(STUB_X86)[1] if s[0] == ".rsrc"][0]
        self.assertGreater(sections[-2][1], 60 * stub_rsrc[1])
        result = subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key,
                                 "-h", "sha256", "-in", self.path("big.exe"),
                                 "-out", self.path("signed.exe")], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        checked = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert,
                                  "-in", self.path("signed.exe")], capture_output=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(run("verify", self.path("signed.exe")).returncode, 0)
        listing = self.list_json("signed.exe")
        self.assertEqual([(i["width"], i["size"]) for i in listing["icon"]],
                         [(256, len(bitmap_ico(256)) - 22)])
        # Packing again gives the same bytes: the rebuild adds nothing random.
        # (The same file name: it is the version information's OriginalFilename.)
        os.mkdir(self.path("again"))
        self.pack("src", "again/big.exe", "--icon", self.path("big.ico"), "--title", "Big",
                  "--product-version", "1.0.0", "--reproducible", "big")
        self.assertTrue(self.read("again/big.exe") == self.read("big.exe"))

    def test_list_escapes_what_a_stub_carries(self):
        # A stub whose install dialog caption holds an escape character
        # (written into its template in place, same length).
        data = bytearray(self.read_stub())
        old, odd = "Quillmar Setup", "Qui\x1b]0;x\x07Setup"
        self.assertEqual(len(odd), len(old))
        at = data.find(("\0" + old + "\0").encode("utf-16-le")) + 2
        data[at:at + 2 * len(odd)] = odd.encode("utf-16-le")
        with open(self.path("odd-stub.exe"), "wb") as f:
            f.write(data)
        self.stub = self.path("odd-stub.exe")
        self.pack("src", "odd.exe", "-q")
        text = run("list", self.path("odd.exe")).stdout.decode()
        self.assertIn("Title:           Qui\\x1b]0;x\\x07Setup\n", text)
        self.assertEqual(self.list_json("odd.exe")["title"], odd)


class BrandingRefusalTest(BrandingTestCase):
    def assert_refused(self, args, code, message, output="out.exe"):
        result = run("pack", self.path("src"), "-o", self.path(output), "--stub", self.stub, "-q",
                     *args)
        self.assertEqual(result.returncode, code, result.stderr)
        self.assertIn(message, result.stderr.decode(errors="replace"))
        self.assertFalse(os.path.exists(self.path(output)))

    def test_malformed_icons_are_refused_naming_the_file(self):
        self.make_ico("good.ico", [32, 16])
        valid = self.read("good.ico")
        self.assertEqual(len(ico_images(valid)), 2)
        cases = [  # label, bytes, problem
            ("empty", b"", "truncated: 0 bytes, too short for an icon header"),
            ("cut in the directory", valid[:6 + 20],
             "truncated: its directory of 2 images needs 38 bytes, the file has 26"),
            ("cut in the last image", valid[:-10], "image 2 points outside the file"),
            ("directory pointing outside",
             valid[:6 + 12] + struct.pack("<I", 0x7FFFFFF0) + valid[6 + 16:],
             "image 1 points outside the file"),
            ("no images", valid[:4] + b"\0\0", "holds no images"),
            ("a cursor", valid[:2] + b"\x02\0" + valid[4:], "a cursor, not an icon"),
            ("a PNG file", b"\x89PNG\r\n\x1a\n" + bytes(40), "not an icon file"),
        ]
        for label, data, problem in cases:
            with self.subTest(label):
                path = self.path("bad " + label + ".ico")
                with open(path, "wb") as f:
                    f.write(data)
                self.assert_refused(["--icon", path], 1,
                                    "quillmar: %s: malformed icon file: %s" % (path, problem))
        self.assert_refused(["--icon", self.path("missing.ico")], 1,
                            "%s: icon file not found" % self.path("missing.ico"))
        self.assert_refused(["--icon", self.path("src")], 1, self.path("src"))

    def test_bad_option_values_are_usage_errors(self):
        cases = [
            (["--product-version", "1.2"], "--product-version must be X.Y.Z or X.Y.Z.W"),
            (["--product-version", "1.2.3.4.5"], "not '1.2.3.4.5'"),
            (["--product-version", "65536.0.0"], "each part a number from 0 to 65535"),
            (["--product-version", "1.2.x"], "--product-version"),
            (["--title", ""], "--title: must not be empty"),
            (["--icon", ""], "--icon: must not be empty"),
            (["--title", "two\nlines"], "--title must not hold control characters"),
            (["--company", "bell\x07"], "--company must not hold control characters"),
            (["--title", "x" * 256], "--title is longer than 255 characters"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assert_refused(args, 2, message)
        result = subprocess.run([TOOL, "pack", self.path("src"), "-o", self.path("out.exe"),
                                 "--stub", self.stub, "--description", b"\xff\xfe"],
                                capture_output=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--description is not valid UTF-8", result.stderr)

    def test_stubs_that_cannot_be_branded(self):
        stub = bytearray(self.read_stub())
        image = pe_image.PeImage(bytes(stub))
        # The relocation entry cleared: .reloc is then a section after the
        # resources that the rebuild would not know how to move.
        optional = struct.unpack_from("<I", stub, 0x3C)[0] + 24
        struct.pack_into("<II", stub, optional + 96 + 8 * 5, 0, 0)
        with open(self.path("no-reloc-entry.exe"), "wb") as f:
            f.write(stub)
        self.assertEqual(image.sections[-1][0], ".reloc")
        cases = [
            (self.path("stub.exe"), "stub.exe: cannot brand this stub: not a PE image"),
            (self.path("no-reloc-entry.exe"),
             "no-reloc-entry.exe: cannot brand this stub: section '.reloc' follows the resource "
             "section; only the relocation section may follow it"),
        ]
        for stub_path, message in cases:
            with self.subTest(stub_path):
                self.stub = stub_path
                self.assert_refused(["--title", "T"], 1, message)
                # Without branding, and with the level its manifest holds,
                # nothing is rebuilt: the same stub packs as before.
                self.pack("src", "plain.exe", "-q", "--elevation", "auto",
                          "--install-dir", "C:\\Apps\\App")
        # A level that changes the manifest rebuilds the resources too.
        self.assert_refused(["--elevation", "admin"], 1,
                            "no-reloc-entry.exe: cannot rebuild this stub's resources: section "
                            "'.reloc' follows the resource section")

    def test_a_manifest_without_its_element_is_refused(self):
        stub = self.read_stub()
        at = stub.find(b"<requestedExecutionLevel ")
        self.assertGreater(at, 0)
        with open(self.path("odd-manifest.exe"), "wb") as f:
            f.write(stub[:at] + b"<requestedExecutionLevex " + stub[at + 25:])
        self.stub = self.path("odd-manifest.exe")
        self.assert_refused(["--elevation", "user"], 1,
                            "odd-manifest.exe: the stub's manifest has no requestedExecutionLevel "
                            "element")


if __name__ == "__main__":
    if not TOOL or not STUB_X86:
        sys.exit("QLM_TOOL and QLM_STUB_X86 must name the tool and the i686 stub")
    unittest.main()
