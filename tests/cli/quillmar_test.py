#!/usr/bin/env python3
"""Tests of the quillmar tool: they run the real binary (QLM_TOOL) on small
trees and installers made in a temporary directory."""
import hashlib
import resource
import json
import lzma
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = os.environ.get("QLM_TOOL", "")
STUB_X86 = os.environ.get("QLM_STUB_X86", "")  # the build's i686 stub, for signing tests
STUB = b"MZ" + bytes(range(62))  # the format does not care what the image is

# Times with digits below 100 ns, which FILETIMEs cannot hold.
MTIME_NS = 1_234_567_890_123_456_789
ATIME_NS = 1_000_000_000_987_654_321
OLD_MTIME_NS = -86_400 * 365 * 10 * 10**9  # about 1960


def run(*args, env=None, cwd=None):
    full_env = dict(os.environ)
    full_env.pop("SOURCE_DATE_EPOCH", None)
    if env:
        full_env.update(env)
    return subprocess.run([TOOL, *args], capture_output=True, env=full_env, cwd=cwd)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def tree_entries(root, describe):
    """{relative path: describe(path)} of every file below root, and
    {relative path + "/": None} of every directory."""
    found = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(base, d), root) + "/"] = None
        for f in files:
            p = os.path.join(base, f)
            found[os.path.relpath(p, root)] = describe(p)
    return found


def filetime_ns(ns):
    """What survives a round trip through a FILETIME."""
    return ns // 100 * 100


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


class Installer:
    """An independent reading of an installer, for crafting malformed ones:
    where every field lies, and how to rewrite a record and the digest."""

    def __init__(self, blob):
        self.blob = bytearray(blob)
        self.payload = struct.unpack_from("<I", blob, len(blob) - 100 + 44)[0]
        pos = self.payload
        self.mask_bytes = bytes(blob[pos:pos + 4])
        self.mask = struct.unpack("<I", self.mask_bytes)[0]
        pos += 16
        install_dir, pos = self._string(pos)
        product, pos = self._string(pos)
        self.key, pos = self._string(pos)
        file_count, pos = self._word(pos)
        self.program_at = pos
        _, pos = self._string(pos)
        dir_count, pos = self._word(pos)
        self.dirs = []
        for _ in range(dir_count):
            name, pos = self._string(pos)
            self.dirs.append(rc4(self.key, name) if name else b"")
        self.records = []  # (name offset, name, entry offset)
        for _ in range(file_count):
            name_at = pos
            name, pos = self._string(pos)
            self.records.append((name_at, rc4(self.key, name), pos))
            pos += 40

    def _word(self, pos):
        return struct.unpack_from("<I", self.blob, pos)[0] ^ self.mask, pos + 4

    def _string(self, pos):
        n, pos = self._word(pos)
        return bytes(self.blob[pos:pos + n]), pos + n

    def entry(self, index):
        at = self.records[index][2]
        return list(struct.unpack("<10I", rc4(self.mask_bytes, bytes(self.blob[at:at + 40]))))

    def set_entry(self, index, words):
        at = self.records[index][2]
        self.blob[at:at + 40] = rc4(self.mask_bytes, struct.pack("<10I", *words))

    def set_name(self, index, name):
        at, old, _ = self.records[index]
        assert len(name) == len(old)
        self.blob[at + 4:at + 4 + len(name)] = rc4(self.key, name)

    def set_program(self, program):
        n = len(self.program())
        assert len(program) == n
        self.blob[self.program_at + 4:self.program_at + 4 + n] = rc4(self.key, program)

    def program(self):
        return rc4(self.key, self._string(self.program_at)[0])

    def set_header_word(self, word, value):
        struct.pack_into("<I", self.blob, len(self.blob) - 100 + 4 * word, value)

    def sealed(self):
        """The bytes with the digest recomputed, so only the structure is wrong."""
        body = bytes(self.blob[:-16])
        return body + hashlib.md5(body).digest()


class ToolTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qlm-cli-")
        self.stub = self.path("stub.exe")
        with open(self.stub, "wb") as f:
            f.write(STUB)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.tmp):
            for d in dirs:
                p = os.path.join(root, d)
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
        shutil.rmtree(self.tmp)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def write(self, relative, data=b"", root="src"):
        p = self.path(root, relative)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def pack(self, src="src", out="out.exe", *extra, env=None, expect=0):
        result = run("pack", self.path(src), "-o", self.path(out), "--stub", self.stub, *extra,
                     env=env)
        self.assertEqual(result.returncode, expect, result.stderr.decode(errors="replace"))
        return result

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def list_json(self, name="out.exe", *extra):
        result = run("list", "--json", self.path(name), *extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout.decode("utf-8"))

    def assertLeftNothing(self, directory, allowed):
        self.assertEqual(sorted(os.listdir(directory)), sorted(allowed))


class RoundTripTest(ToolTestCase):
    """pack, then verify, list and extract, compared with the source."""

    def make_tree(self):
        self.write("readme.txt", b"read me\n")
        self.write("empty.txt")
        self.write("docs/guide.txt", b"guide " * 1000)
        self.write("docs/readme.txt", b"another readme\n")  # same name, other directory
        self.write("caf\u00e9.txt", b"coffee")
        self.write("\u00dcbersicht/deep/er/data.bin", bytes(range(256)) * 5000)
        os.makedirs(self.path("src", "data", "empty"))
        os.makedirs(self.path("src", "deep", "only", "dirs"))
        locked = self.path("src", "docs", "guide.txt")
        os.chmod(locked, 0o444)
        for i, rel in enumerate(["readme.txt", "docs/readme.txt", "caf\u00e9.txt"]):
            os.utime(self.path("src", rel), ns=(ATIME_NS + i, MTIME_NS + i * 1000))
        os.utime(self.path("src", "empty.txt"), ns=(OLD_MTIME_NS, OLD_MTIME_NS))

    def source_files(self, root):
        return tree_entries(root, os.stat)

    def test_pack_verify_list_extract(self):
        self.make_tree()
        before = self.source_files(self.path("src"))
        self.pack("src", "out.exe", "--name", "Caf\u00e9 Demo",
                  "--install-dir", "C:\\Apps\\Caf\u00e9",
                  "--run", "\u00dcbersicht/deep/er/data.bin", "--temporary")

        verified = run("verify", self.path("out.exe"))
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertEqual(verified.stdout.decode(), self.path("out.exe") + ": OK\n")

        listing = self.list_json()
        self.assertEqual(listing["product_name"], "Caf\u00e9 Demo")
        self.assertEqual(listing["install_dir"], "C:\\Apps\\Caf\u00e9")
        self.assertTrue(listing["temporary"])
        self.assertEqual(listing["program_to_run"], "\u00dcbersicht\\deep\\er\\data.bin")
        files = {f["path"]: f for f in listing["files"]}
        self.assertEqual(listing["file_count"], len(files))
        self.assertEqual(set(files), {k for k, v in before.items() if v is not None})
        dirs = listing["directories"]
        self.assertEqual(dirs[0], "")
        self.assertEqual(set(dirs[1:]), {k[:-1] for k, v in before.items() if v is None})
        for i, d in enumerate(dirs[1:], 1):  # every directory after its parent
            parent = d.rpartition("/")[0]
            self.assertIn(parent, dirs[:i])
        self.assertEqual(files["docs/guide.txt"]["attribute_letters"], "R---")
        self.assertEqual(files["readme.txt"]["attribute_letters"], "---A")
        self.assertEqual(files["readme.txt"]["last_write_time"], "2009-02-13T23:31:30Z")
        self.assertEqual(files["empty.txt"]["last_write_time"], "1960-01-04T00:00:00Z")
        self.assertEqual(files["docs/guide.txt"]["size"], 6000)

        text = run("list", self.path("out.exe"))
        self.assertEqual(text.returncode, 0)
        for rel in files:
            self.assertIn(rel, text.stdout.decode())
        self.assertIn("temporary", text.stdout.decode())

        extracted = run("extract", self.path("out.exe"), "-C", self.path("x", "new"))
        self.assertEqual(extracted.returncode, 0, extracted.stderr)
        self.assertEqual(extracted.stderr, b"")  # no progress when not on a terminal
        after = self.source_files(self.path("x", "new"))
        self.assertEqual(set(after), set(before))
        for rel, st in before.items():
            if st is None:
                continue
            got = after[rel]
            with open(self.path("src", rel), "rb") as a:
                with open(self.path("x", "new", rel), "rb") as b:
                    self.assertEqual(a.read(), b.read(), rel)
            self.assertEqual(got.st_mtime_ns, filetime_ns(st.st_mtime_ns), rel)
            self.assertEqual(got.st_atime_ns, filetime_ns(st.st_atime_ns), rel)
            self.assertEqual(bool(got.st_mode & 0o222), bool(st.st_mode & stat.S_IWUSR), rel)

    def test_extract_replaces_earlier_extraction(self):
        self.make_tree()
        self.pack()

        def extract():
            result = run("extract", self.path("out.exe"), "-C", self.path("x"))
            self.assertEqual(result.returncode, 0, result.stderr)

        extract()
        # A stored writable file made read-only, a stored read-only one
        # changed: the second run replaces both and gives them their stored
        # mode and times again.
        for rel in ("readme.txt", "docs/guide.txt"):
            p = self.path("x", rel)
            os.chmod(p, 0o644)
            with open(p, "wb") as f:
                f.write(b"stale")
            os.chmod(p, 0o444)
        extract()
        with open(self.path("x", "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"read me\n")
        for rel, writable in (("readme.txt", True), ("docs/guide.txt", False)):
            got, want = os.stat(self.path("x", rel)), os.stat(self.path("src", rel))
            self.assertEqual(bool(got.st_mode & stat.S_IWUSR), writable, rel)
            self.assertEqual(got.st_mtime_ns, filetime_ns(want.st_mtime_ns), rel)
            with open(self.path("x", rel), "rb") as a, open(self.path("src", rel), "rb") as b:
                self.assertEqual(a.read(), b.read(), rel)

    def test_empty_tree_and_no_program(self):
        os.makedirs(self.path("src"))
        self.pack()
        listing = self.list_json()
        self.assertEqual((listing["file_count"], listing["directories"], listing["program_to_run"]),
                         (0, [""], None))
        self.assertFalse(listing["temporary"])
        self.assertEqual(run("extract", self.path("out.exe"), "-C", self.path("x")).returncode, 0)
        self.assertEqual(os.listdir(self.path("x")), [])

    def test_text_listing_escapes_control_characters(self):
        for rel in ("name0001", "name0002", "name0003", "dir/name0004"):
            self.write(rel, b"x")
        # Windows refuses names with the controls 1-31 (the name rule does),
        # not DEL and the C1 controls: in UTF-8 names and in a code page alike.
        forms = {  # --codepage: {stored name: (its 8 new bytes, as the text listing shows it)}
            "ISO-8859-1": {
                b"name0001": (b"\x85next.tx", "\\u0085next.tx"),  # C1 NEL
                b"name0002": (b"\x9b[31mred", "\\u009b[31mred"),  # C1 CSI
                b"name0003": (b"del\x7f.txt", "del\\x7f.txt"),
                b"name0004": (b"\x9b2Jcsi.t", "dir/\\u009b2Jcsi.t"),
            },
            "UTF-8": {
                b"name0001": (b"\xc2\x85next.t", "\\u0085next.t"),
                b"name0002": (b"\xc2\x9b[31mre", "\\u009b[31mre"),
                b"name0003": (b"del\x7f.txt", "del\\x7f.txt"),
                b"name0004": (b"\xc2\x9b2Jcs.t", "dir/\\u009b2Jcs.t"),
            },
        }
        for page, cases in forms.items():
            with self.subTest(page):
                self.pack("src", "out.exe", "--name", "Evil\x1b]0;owned\x07Product",
                          "--install-dir", "C:\\Apps\nFiles:           99", "--codepage", page)
                inst = Installer(self.read("out.exe"))
                for index, (_, name, _) in enumerate(inst.records):
                    inst.set_name(index, cases[name][0])
                with open(self.path("evil.exe"), "wb") as f:
                    f.write(inst.sealed())
                result = run("list", "--codepage", "ISO-8859-1", self.path("evil.exe"))
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.decode().split("\n")
                self.assertEqual(lines.pop(), "")
                # settings (with compression, its one block, certificate, the
                # two titles, icon and version, which this stub has none of,
                # and the names' form), dir/, files
                self.assertEqual(len(lines), 15 + 1 + len(cases), lines)
                for line in lines:
                    self.assertFalse(any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in line),
                                     line)
                self.assertEqual(lines[0], "Product name:    Evil\\x1b]0;owned\\x07Product")
                self.assertEqual(lines[1], "Install dir:     C:\\Apps\\x0aFiles:           99")
                for _, shown in cases.values():
                    self.assertTrue(any(line.endswith("  " + shown) for line in lines), shown)
        # JSON quotes the same names and keeps them as they are.
        listing = self.list_json("evil.exe", "--codepage", "ISO-8859-1")
        paths = [f["path"] for f in listing["files"]]
        self.assertIn("del\x7f.txt", paths)
        self.assertIn("dir/\x9b2Jcs.t", paths)
        # Error messages naming a file escape them as well.
        result = run("verify", self.path("no\x1b[2Jsuch\n.exe"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"no\\x1b[2Jsuch\\x0a.exe: ", result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)

    def test_names_close_to_refused_ones_are_kept(self):
        names = ["COM10", "CONSOLE.txt", "Auxiliary", "nul_file", "LPT", ".hidden", "a.b.c",
                 "inner space.txt", "\u0178\u00ff.txt", "\u20ac uro", "~tilde", "del\x7f"]
        for n in names:
            self.write(n, n.encode())
        self.pack()
        self.assertEqual(sorted(f["path"] for f in self.list_json()["files"]), sorted(names))

    def test_program_to_run_spellings(self):
        self.write("sub/run.exe", b"MZ")
        for spelling in ("sub/run.exe", "./sub/run.exe", "sub//run.exe", "sub\\run.exe"):
            with self.subTest(spelling):
                self.pack("src", "out.exe", "--run", spelling)
                self.assertEqual(self.list_json()["program_to_run"], "sub\\run.exe")

    def test_json_escapes_every_string(self):
        self.write("a.txt", b"x")
        name = 'say "hi" \\ back\tslash \x01 end'
        self.pack("src", "out.exe", "--name", name, "--install-dir", "D:\\\u00c9t\u00e9")
        listing = self.list_json()
        self.assertEqual(listing["product_name"], name)
        self.assertEqual(listing["install_dir"], "D:\\\u00c9t\u00e9")

    def test_other_code_page(self):
        self.write("\u041f\u0440\u0438\u0432\u0435\u0442.txt", b"cyrillic")
        self.pack("src", "out.exe", "--codepage", "CP1251")
        names = [f["path"] for f in self.list_json("out.exe", "--codepage", "CP1251")["files"]]
        self.assertEqual(names, ["\u041f\u0440\u0438\u0432\u0435\u0442.txt"])
        self.assertEqual(run("extract", self.path("out.exe"), "-C", self.path("x"),
                             "--codepage", "CP1251").returncode, 0)
        self.assertTrue(os.path.isfile(self.path("x", "\u041f\u0440\u0438\u0432\u0435\u0442.txt")))

    def test_follow_symlinks_packs_targets(self):
        self.write("real/file.txt", b"target bytes", root="outside")
        os.makedirs(self.path("src"))
        os.symlink(self.path("outside", "real", "file.txt"), self.path("src", "link.txt"))
        os.symlink(self.path("outside", "real"), self.path("src", "linkdir"))
        self.pack("src", "out.exe", "--follow-symlinks")
        self.assertEqual(run("extract", self.path("out.exe"), "-C", self.path("x")).returncode, 0)
        for rel in ("link.txt", "linkdir/file.txt"):
            with open(self.path("x", rel), "rb") as f:
                self.assertEqual(f.read(), b"target bytes")
            self.assertFalse(os.path.islink(self.path("x", rel)))


class RefusalTest(ToolTestCase):
    """Every refused tree or option: exit 1, the message names the path, and
    neither an output nor a temporary file is left (an older output stays)."""

    def case_tree(self, names):
        for n in names:
            self.write(n, b"data")

    def expect_refusal(self, name, args, culprit):
        self.assertTrue(os.path.isdir(self.path("src")), name)
        os.makedirs(self.path("out"), exist_ok=True)
        with open(self.path("out", "old.exe"), "wb") as f:
            f.write(b"previous")
        for target in ("new.exe", "old.exe"):
            result = run("pack", self.path("src"), "-o", self.path("out", target), *args)
            message = result.stderr.decode(errors="replace")
            self.assertEqual(result.returncode, 1, f"{name}: {message}")
            self.assertTrue(message.startswith("quillmar: "), f"{name}: {message}")
            self.assertIn(culprit, message, name)
            self.assertLeftNothing(self.path("out"), ["old.exe"])
            with open(self.path("out", "old.exe"), "rb") as f:
                self.assertEqual(f.read(), b"previous", name)

    def test_refused_names(self):
        cases = [
            ("device name", "CON"),
            ("device name with extension", "con.txt"),
            ("device name, blank before extension", "Nul .log"),
            ("numbered device", "LPT9.log"),
            ("port zero", "COM0"), ("printer zero with extension", "lpt0.txt"),
            ("console input", "CONIN$"), ("console output with extension", "conout$.log"),
            ("superscript port", "COM\u00b9"), ("superscript printer", "lpt\u00b2.txt"),
            ("device as a directory", "aux/inner.txt"),
            ("less than", "a<b"), ("greater than", "a>b"), ("colon", "a:b"),
            ("quote", 'a"b'), ("pipe", "a|b"), ("question mark", "a?b"), ("star", "a*b"),
            ("backslash", "a\\b"), ("control character", "tab\there"),
            ("trailing dot", "name."), ("trailing space", "name "), ("three dots", "..."),
            ("trailing dot on a directory", "dir./file.txt"),
            ("names differing in case", "Readme.txt", "README.txt"),
            ("accented names differing in case", "\u00e9t\u00e9.txt", "\u00c9T\u00c9.txt"),
        ]
        # Refused in UTF-8 (the default) and in a code page alike; the page
        # refuses what it cannot write, too.
        legacy = ["--codepage", "WINDOWS-1252"]
        cases = [(name, [], *files) for name, *files in cases] + [
            (name + ", code page", legacy, *files) for name, *files in cases[-4:]] + [
            ("not in the code page", legacy, "\u65e5\u672c.txt")]
        for name, args, *files in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("src"), ignore_errors=True)
                self.case_tree(["ok/fine.txt", *files])
                # Messages show control characters escaped, a tab as \x09.
                culprit = "".join(c if c >= " " else "\\x%02x" % ord(c)
                                  for c in files[-1].split("/")[0])
                self.expect_refusal(name, ["--stub", self.stub, *args], culprit)

    def test_refused_files_and_options(self):
        def symlink():
            os.symlink("fine.txt", self.path("src", "sub", "link.txt"))
            return "sub/link.txt"

        def dir_symlink():
            os.symlink(self.path("src"), self.path("src", "sub", "loop"))
            return "sub/loop"

        def fifo():
            os.mkfifo(self.path("src", "sub", "pipe"))
            return "sub/pipe"

        def huge_file():
            with open(self.path("src", "sub", "huge.bin"), "wb") as f:
                f.truncate(1 << 32)  # sparse: nothing is read before the refusal
            return "sub/huge.bin"

        def huge_archive():
            for n in ("a.bin", "b.bin"):
                with open(self.path("src", "sub", n), "wb") as f:
                    f.truncate((1 << 31) + 1)
            return "/out/"

        cases = [
            ("symbolic link", symlink, []),
            ("symbolic link loop, even when following", dir_symlink, ["--follow-symlinks"]),
            ("fifo", fifo, []),
            ("file of 4 GiB", huge_file, []),
            ("archive reaching 4 GiB", huge_archive, []),
            ("program not in the tree", lambda: "missing.exe", ["--run", "missing.exe"]),
            ("program is a directory", lambda: "sub", ["--run", "sub"]),
            ("missing stub", lambda: "no-such-stub.exe", ["--stub", self.path("no-such-stub.exe")]),
            ("name outside the code page", lambda: "--name",
             ["--name", "\u65e5\u672c", "--codepage", "WINDOWS-1252"]),
            # The test stub has no manifest to write a level into.
            ("elevation asked of a stub without manifest", lambda: self.stub,
             ["--elevation", "admin"]),
        ]
        for name, build, args in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("src"), ignore_errors=True)
                self.case_tree(["sub/fine.txt"])
                culprit = build()
                if "--stub" not in args:
                    args = [*args, "--stub", self.stub]
                self.expect_refusal(name, args, culprit)

    def test_interrupted_pack_leaves_nothing(self):
        os.makedirs(self.path("src"))
        os.makedirs(self.path("out"))
        with open(self.path("src", "big.bin"), "wb") as f:
            f.truncate(1 << 30)  # sparse, but a few seconds of hashing and encrypting
        process = subprocess.Popen([TOOL, "pack", self.path("src"), "-o", self.path("out", "o.exe"),
                                    "--stub", self.stub], stderr=subprocess.DEVNULL)
        for _ in range(1000):  # wait until the temporary output exists
            if os.listdir(self.path("out")) or process.poll() is not None:
                break
            time.sleep(0.005)
        self.assertIsNone(process.poll(), "pack finished before it could be interrupted")
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(), -signal.SIGINT)
        self.assertEqual(os.listdir(self.path("out")), [])

    def test_source_that_is_not_a_directory(self):
        self.write("file.txt", b"x")
        result = run("pack", self.path("src", "file.txt"), "-o", self.path("o.exe"),
                     "--stub", self.stub)
        self.assertEqual(result.returncode, 1)
        self.assertIn("file.txt", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("o.exe")))


class PackOptionsTest(ToolTestCase):
    """pack's -o checked before any work, its summary line, --exclude."""

    def test_output_is_checked_before_the_tree(self):
        # The tree would be refused (a symbolic link), but the output's
        # problem is reported first: nothing was scanned, read or coded.
        self.write("a.txt", b"a")
        os.symlink("a.txt", self.path("src", "link"))
        os.makedirs(self.path("out", "dir.exe"))
        os.mkfifo(self.path("out", "pipe.exe"))
        cases = [("a directory", self.path("out", "dir.exe"), "output is a directory"),
                 ("a FIFO", self.path("out", "pipe.exe"), "output is not a regular file"),
                 ("in a missing directory", self.path("missing", "o.exe"), "cannot create output")]
        for name, output, problem in cases:
            with self.subTest(name):
                result = run("pack", self.path("src"), "-o", output, "--stub", self.stub)
                self.assertEqual(result.returncode, 1, result.stderr)
                message = result.stderr.decode()
                self.assertTrue(message.startswith("quillmar: %s: %s" % (output, problem)), message)
                self.assertEqual(message.count("\n"), 1, message)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["dir.exe", "pipe.exe"])

    def test_summary_line(self):
        self.write("a.txt", b"summary " * 1000)
        self.write("b/c.exe", executable(100))
        self.write("empty")
        total = 8000 + len(executable(100))
        for extra, coding in (((), "2 blocks"), (("--store",), "stored")):
            with self.subTest(extra):
                out = self.path("s.exe")
                result = self.pack("src", "s.exe", *extra)
                size = os.path.getsize(out)
                self.assertRegex(result.stdout.decode(),
                                 r"^%s: %d bytes \(%.1f%% of %d\), 3 files, %s, \d+\.\d s\n$" % (
                                     re.escape(out), size, 100.0 * size / total, total, coding))
        self.assertEqual(self.pack("src", "q.exe", "--quiet").stdout, b"")

    def test_exclude_leaves_out_what_matches(self):
        everything = {".git/config", ".git/objects/ab/cd", "src/main.c", "src/main.o", "src/.git",
                      "docs/a.tmp", "docs/keep.txt", "b.tmp", "deep/er/x.pdb", "deep/er/y.txt"}
        for rel in everything:
            self.write(rel, b"x")
        without_git = everything - {".git/config", ".git/objects/ab/cd", "src/.git"}
        cases = [
            # A name at any depth: the .git directory and the file src/.git.
            ([".git"], without_git),
            (["*.tmp", "*.o", "**/x.pdb", ".git"], {"src/main.c", "docs/keep.txt", "deep/er/y.txt"}),
            # With a '/', the path from the root: b.tmp stays.
            ([".git", "docs/*.tmp"], without_git - {"docs/a.tmp"}),
            # A directory goes with everything below it.
            ([".git", "/deep"], without_git - {"deep/er/x.pdb", "deep/er/y.txt"}),
            ([".git", "src/"], without_git - {"src/main.c", "src/main.o"}),
            # '*' and '?' stay within a name; '**' crosses directories.
            ([".git", "deep/*.pdb", "?.tmp"], without_git - {"b.tmp", "docs/a.tmp"}),
            ([".git", "deep/**/y.txt", "deep/*/x.pdb"], without_git - {"deep/er/x.pdb", "deep/er/y.txt"}),
            ([".git", "src/main.[co]", "[!bd]*"], {"b.tmp"}),
        ]
        for patterns, kept in cases:
            with self.subTest(patterns):
                args = [a for p in patterns for a in ("--exclude", p)]
                self.pack("src", "out.exe", *args, "--quiet")
                self.assertEqual({f["path"] for f in self.list_json()["files"]}, kept)


def settings_records(blob, key):
    """The settings area's records [(tag, bytes)] read independently from
    the trailer's extension words, or None without an area."""
    words = struct.unpack_from("<4I", blob, len(blob) - 100)
    if words[0] != 0x584D4C51 or not words[1] & 2:
        return None
    area = rc4(key, blob[words[2]:words[2] + words[3]])
    records, at = [], 0
    while at < len(area):
        tag, n = struct.unpack_from("<II", area, at)
        records.append((tag, area[at + 8:at + 8 + n]))
        at += 8 + n
    return records


class RunOptionsTest(ToolTestCase):
    """--run-args, --run-dir and --run-when-silent: the records pack writes,
    list's and verify's reading of them, and the combinations refused before
    any work."""

    def setUp(self):
        super().setUp()
        self.write("bin/app.exe", b"MZ app")

    def records(self, name="out.exe"):
        blob = self.read(name)
        return settings_records(blob, Installer(blob).key)

    def test_records_written_and_listed(self):
        args = '/mode "a b" C:\\dir\\ \u00e9\U0001F600'
        cases = [
            ("run alone", ["--run", "bin/app.exe"],
             [(2, struct.pack("<I", 1))],
             ["Run directory:   extraction root"],
             {"run_arguments": None, "run_directory": "root", "run_when_silent": False}),
            ("everything", ["--run", "bin/app.exe", "--run-args", args, "--run-dir", "caller",
                            "--run-when-silent"],
             [(1, args.encode()), (2, struct.pack("<I", 0)), (3, b"")],
             ["Run arguments:   " + args, "Run directory:   caller's directory",
              "Run when silent: yes"],
             {"run_arguments": args, "run_directory": "caller", "run_when_silent": True}),
            ("arguments starting with a dash, temporary",
             ["--temporary", "--run", "bin/app.exe", "--run-args=-v --x", "--run-dir", "root"],
             [(1, b"-v --x"), (2, struct.pack("<I", 1))],
             ["Run arguments:   -v --x", "Run directory:   extraction root"],
             {"run_arguments": "-v --x", "run_directory": "root", "run_when_silent": False}),
        ]
        for name, options, records, lines, settings in cases:
            with self.subTest(name):
                self.pack("src", "out.exe", *options)
                self.assertEqual(self.records(), records)
                self.assertEqual(run("verify", self.path("out.exe")).returncode, 0)
                text = run("list", self.path("out.exe")).stdout.decode()
                listed = [l for l in text.splitlines() if l.startswith("Run ")]
                self.assertEqual(listed, lines)
                expected = dict(settings, uninstaller=None, product_id=None,
                                product_version=None, publisher=None, shortcuts=[],
                                scope="user")
                self.assertEqual(self.list_json()["settings"], expected)

    def test_without_run_there_is_no_area(self):
        self.pack("src", "out.exe")
        self.assertIsNone(self.records())
        self.assertIsNone(self.list_json()["settings"])
        self.assertNotIn("Run ", run("list", self.path("out.exe")).stdout.decode())

    def test_nonsense_is_refused_before_any_work(self):
        # Neither the tree nor the stub exists: the options are judged first.
        cases = [
            (["--run-args", "x"], "--run-args needs --run"),
            (["--run-dir", "root"], "--run-dir needs --run"),
            (["--run-when-silent"], "--run-when-silent needs --run"),
            (["--run", "a.exe", "--temporary", "--run-when-silent"],
             "--run-when-silent is for normal mode"),
            (["--run", "a.exe", "--run-args", "a\tb"], "--run-args must not hold control"),
            (["--run", "a.exe", "--run-args", b"\xff"], "--run-args is not valid UTF-8"),
            (["--run", "a.exe", "--run-args", "a" * 32766], "longer than a Windows command line"),
            (["--run", "a.exe", "--run-args", ""], "--run-args"),
            (["--run", "a.exe", "--run-dir", "elsewhere"], "--run-dir"),
        ]
        for options, problem in cases:
            with self.subTest(problem):
                result = run("pack", self.path("missing"), "-o", self.path("o.exe"),
                             "--stub", self.path("no-stub.exe"), *options)
                message = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 2, message)
                self.assertTrue(message.startswith("quillmar: "), message)
                self.assertIn(problem, message)
                self.assertFalse(os.path.exists(self.path("o.exe")))

    def test_a_malformed_area_is_refused(self):
        self.pack("src", "out.exe", "--run", "bin/app.exe", "--run-args", "abc")
        blob = bytearray(self.read("out.exe"))
        inst = Installer(bytes(blob))
        words = struct.unpack_from("<4I", blob, len(blob) - 100)
        good = rc4(inst.key, bytes(blob[words[2]:words[2] + words[3]]))
        # "abc" as RunArguments (11 bytes), then RunDirectory (12 bytes).
        self.assertEqual(good, struct.pack("<II", 1, 3) + b"abc" + struct.pack("<III", 2, 4, 1))
        cases = [
            ("unknown tag", struct.pack("<I", 99) + good[4:], "unknown setting"),
            ("tag given twice", good[:11] + struct.pack("<II", 1, 4) + b"wxyz",
             "setting given twice"),
            ("record past the end", good[:11] + struct.pack("<III", 2, 5, 1), "setting cut short"),
            ("word out of range", good[:19] + struct.pack("<I", 2), "setting out of range"),
            ("not UTF-8", good[:8] + b"\xff\xfe\xfd" + good[11:], "not UTF-8"),
        ]
        for name, area, problem in cases:
            with self.subTest(name):
                self.assertEqual(len(area), len(good))
                inst = Installer(bytes(blob))
                inst.blob[words[2]:words[2] + words[3]] = rc4(inst.key, area)
                with open(self.path("bad.exe"), "wb") as f:
                    f.write(inst.sealed())
                for command in (["verify"], ["list"], ["extract", "-C", self.path("x")]):
                    result = run(command[0], self.path("bad.exe"), *command[1:])
                    message = result.stderr.decode(errors="replace")
                    self.assertEqual(result.returncode, 1, message)
                    self.assertIn("bad.exe: ", message)
                    self.assertIn(problem, message)
                    self.assertFalse(os.path.exists(self.path("x")))


class WarningTest(ToolTestCase):
    """Settings a Windows system may refuse: pack warns on stderr naming the
    culprit, still exits 0 and writes the installer."""

    def test_settings_windows_may_refuse(self):
        # Only the program to run must stay below MAX_PATH (260), counted in
        # UTF-16 units: with C:\Apps (7 and a separator) a path of 252 makes
        # 260. Every other path may be far longer.
        def program_of(units, lead=""):
            return lead + "p" * (units - len(lead.encode("utf-16-le")) // 2 - 4) + ".exe"

        apps = ["--install-dir", "C:\\Apps"]
        cjk = "\u8868" * 80 + "/" + "\u793a" * 80 + "/"  # 162 units, 486 bytes
        emoji = "\U0001F600" * 60 + "/"                   # 121 units: two per emoji
        # In temporary mode the root is a folder in the typical %TEMP%:
        # C:\USERS\USER\APPDATA\LOCAL\TEMP\qlm0123456789, 46 units.
        cases = [
            ("program path of 259", [program_of(251)], [], apps + ["--run", program_of(251)], None),
            ("program path of 260", [program_of(252)], [], apps + ["--run", program_of(252)],
             program_of(252) + ": in 'C:\\Apps' the program to run has a path of 260 characters"),
            ("long paths that are not the program", [program_of(100), "d" * 200 + "/" + "f" * 200],
             ["e" * 250 + "/" + "e" * 250], apps + ["--run", program_of(100)], None),
            ("trailing backslash of the install dir not counted", [program_of(251)], [],
             ["--install-dir", "C:\\Apps\\", "--run", program_of(251)], None),
            ("install dir variables expanded", [program_of(231)], [],
             ["--install-dir", "%LOCALAPPDATA%\\A", "--run", program_of(231)],
             program_of(231) + ": in 'C:\\USERS\\USER\\APPDATA\\LOCAL\\A' the program"),
            ("default install dir C:\\Program Files\\src, 259", [program_of(238)], [],
             ["--run", program_of(238)], None),
            ("default install dir C:\\Program Files\\src, 260", [program_of(239)], [],
             ["--run", program_of(239)], program_of(239) + ": "),
            ("temporary, 259", [program_of(212)], [], ["--temporary", "--run", program_of(212)],
             None),
            ("temporary, 260", [program_of(213)], [], ["--temporary", "--run", program_of(213)],
             program_of(213) + ": in 'C:\\USERS\\USER\\APPDATA\\LOCAL\\TEMP\\qlm"),
            ("CJK counted in units, 259", [program_of(251, cjk)], [],
             apps + ["--run", program_of(251, cjk)], None),
            ("CJK counted in units, 260", [program_of(252, cjk)], [],
             apps + ["--run", program_of(252, cjk)], program_of(252, cjk) + ": "),
            ("emoji counted as two units, 259", [program_of(251, emoji)], [],
             apps + ["--run", program_of(251, emoji)], None),
            ("emoji counted as two units, 260", [program_of(252, emoji)], [],
             apps + ["--run", program_of(252, emoji)], program_of(252, emoji) + ": "),
            ("program is a text file", ["notes.txt"], [], ["--run", "notes.txt"], "notes.txt: "),
            ("program without extension", ["bin/tool"], [], ["--run", "bin/tool"], "bin/tool: "),
            ("program in capitals", ["APP.EXE"], [], ["--run", "APP.EXE"], None),
            ("program spelled with a trailing slash", ["app.exe"], [], ["--run", "./app.exe/"],
             None),
            ("batch file", ["go.bat"], [], ["--run", "go.bat"], None),
            ("command script", ["go.Cmd"], [], ["--run", "go.Cmd"], None),
            ("com program", ["go.com"], [], ["--run", "go.com"], None),
            ("relative install dir", [], [], ["--install-dir", "Apps\\Mine"], "--install-dir: "),
            ("install dir relative to a drive", [], [], ["--install-dir", "C:Apps"],
             "--install-dir: "),
            ("install dir on the current drive", [], [], ["--install-dir", "\\Apps"],
             "--install-dir: "),
            ("install dir on a share", [], [], ["--install-dir", "\\\\server\\share"], None),
            ("install dir with slashes", [], [], ["--install-dir", "D:/Apps"], None),
            ("install dir under a variable", [], [],
             ["--install-dir", "%LOCALAPPDATA%\\Programs\\App"], None),
            ("install dir of a lone percent sign", [], [], ["--install-dir", "%Apps"],
             "--install-dir: "),
            ("variables Windows defines", [], [],
             ["--install-dir", "%ProgramFiles%\\%USERNAME%\\App"], None),
            ("a variable Windows does not define", [], [], ["--install-dir", "%NOPE%\\App"],
             "--install-dir: %NOPE% is not among the variables Windows defines by default"),
            ("a variable of Windows on Arm only", [], [],
             ["--install-dir", "%programfiles(arm)%\\App"],
             "--install-dir: %programfiles(arm)% is defined only on Windows on Arm"),
            ("install dir under a relative variable", [], [], ["--install-dir", "%USERNAME%\\A"],
             "--install-dir: '%USERNAME%\\A' is not an absolute"),
            ("temporary without a program", [], [], ["--temporary"], "--temporary: "),
            ("temporary with a program", ["app.exe"], [], ["--temporary", "--run", "app.exe"],
             None),
        ]
        for name, files, dirs, args, culprit in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("src"), ignore_errors=True)
                os.makedirs(self.path("src"))
                for f in files:
                    self.write(f, b"x")
                for d in dirs:
                    os.makedirs(self.path("src", d))
                if os.path.exists(self.path("out.exe")):
                    os.remove(self.path("out.exe"))
                result = self.pack("src", "out.exe", *args)
                message = result.stderr.decode(errors="replace")
                self.assertTrue(os.path.exists(self.path("out.exe")), name)
                if culprit is None:
                    self.assertEqual(message, "", name)
                else:
                    self.assertEqual(message.count("\n"), 1, f"{name}: {message}")
                    self.assertTrue(message.startswith("quillmar: warning: " + culprit),
                                    f"{name}: {message}")


class ReproducibleTest(ToolTestCase):
    def setUp(self):
        super().setUp()
        self.write("a/b.txt", b"bee")
        self.write("c.txt", b"sea")
        os.utime(self.path("src", "c.txt"), ns=(ATIME_NS, MTIME_NS))

    def touch_access_times(self):
        for rel in ("a/b.txt", "c.txt"):
            os.utime(self.path("src", rel), ns=(os.stat(self.path("src", rel)).st_atime_ns + 10**9,
                                                os.stat(self.path("src", rel)).st_mtime_ns))

    def test_same_seed_same_bytes_other_seed_differs(self):
        self.pack("src", "one.exe", "--reproducible", "seed-1")
        self.touch_access_times()
        self.pack("src", "two.exe", "--reproducible", "seed-1")
        self.pack("src", "three.exe", "--reproducible", "seed-2")
        self.assertEqual(self.read("one.exe"), self.read("two.exe"))
        self.assertNotEqual(self.read("one.exe"), self.read("three.exe"))
        self.assertEqual(run("verify", self.path("three.exe")).returncode, 0)

    def test_source_date_epoch_clamps_times(self):
        env = {"SOURCE_DATE_EPOCH": "1000000000"}
        self.pack("src", "one.exe", env=env)
        self.touch_access_times()
        self.pack("src", "two.exe", env=env)
        self.assertEqual(self.read("one.exe"), self.read("two.exe"))
        files = {f["path"]: f for f in self.list_json("one.exe")["files"]}
        for f in files.values():
            self.assertEqual({f["creation_time"], f["last_access_time"], f["last_write_time"]},
                             {"2001-09-09T01:46:40Z"})
        self.pack("src", "bad.exe", env={"SOURCE_DATE_EPOCH": "soon"}, expect=2)

    def test_default_keys_are_random(self):
        self.pack("src", "one.exe")
        self.pack("src", "two.exe")
        self.assertNotEqual(self.read("one.exe"), self.read("two.exe"))


class MalformedTest(ToolTestCase):
    """verify and extract refuse damaged and malformed installers; extract
    then writes nothing at all."""

    def setUp(self):
        super().setUp()
        self.write("xy", b"first file")
        self.write("d/e/second.txt", b"second file " * 10)
        self.pack()
        self.good = self.read("out.exe")

    def expect_rejected(self, name, blob, digest_matches=False):
        bad = self.path("bad.exe")
        with open(bad, "wb") as f:
            f.write(blob)
        result = run("verify", bad)
        message = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 1, name)
        self.assertIn(bad + ": ", message, name)
        self.assertEqual("digest mismatch" not in message, digest_matches, f"{name}: {message}")
        self.assertNotIn(b"OK", result.stdout, name)
        target = self.path("target")
        result = run("extract", bad, "-C", target)
        self.assertEqual(result.returncode, 1, name)
        self.assertFalse(os.path.exists(target) and os.listdir(target), name)

    def test_any_changed_byte_is_rejected(self):
        n = len(self.good)
        inst = Installer(self.good)
        places = {"stub": 3, "stream mask": inst.payload, "file entry": inst.records[1][2] + 5,
                  "contents": n - 101, "reserved header word": n - 100, "payload offset": n - 56,
                  "digest": n - 1}
        for name, at in places.items():
            with self.subTest(name):
                blob = bytearray(self.good)
                blob[at] ^= 0x40
                self.expect_rejected(name, bytes(blob))

    def test_archives_of_4_gib_are_refused_unread(self):
        with open(self.path("huge.exe"), "wb") as f:
            f.truncate(1 << 32)  # sparse
        for command in (["verify"], ["list"], ["extract", "-C", self.path("x")]):
            with self.subTest(command[0]):
                result = run(command[0], self.path("huge.exe"), *command[1:])
                self.assertEqual(result.returncode, 1)
                self.assertIn("huge.exe: archives of 4 GiB or more", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("x")))

    def test_bad_structure_under_a_valid_digest(self):
        def dir_index(inst):
            words = inst.entry(0)
            words[0] = len(inst.dirs)
            inst.set_entry(0, words)

        def data_offset(inst):
            words = inst.entry(1)
            words[2] = len(inst.blob)
            inst.set_entry(1, words)

        def data_size(inst):
            words = inst.entry(1)
            words[1] = 0xFFFFFFF0
            inst.set_entry(1, words)

        def climbing_name(inst):
            inst.set_name(0, b"..")

        def renamed(name):
            return lambda inst: inst.set_name(1, name)

        def payload_offset(inst):
            inst.set_header_word(11, len(inst.blob))

        cases = [("DirIndex past the table", dir_index), ("contents past the end", data_offset),
                 ("size past the end", data_size), ("name climbing out", climbing_name),
                 ("name ending in a dot", lambda inst: inst.set_name(0, b"x.")),
                 ("device name", renamed(b"COM1.0.txt")),
                 ("device name with a blank", renamed(b"nul .a.txt")),
                 ("superscript port", renamed(b"com\xb9.x.txt")),
                 ("control character", renamed(b"sec\x1bnd.txt")),
                 ("star", renamed(b"second*txt")), ("quote", renamed(b'sec"nd.txt')),
                 ("separator in a file name", renamed(b"secon\\.txt")),
                 ("payload offset past the end", payload_offset)]
        for name, damage in cases:
            with self.subTest(name):
                inst = Installer(self.good)
                self.assertEqual(inst.records[0][1], b"xy")
                damage(inst)
                self.expect_rejected(name, inst.sealed(), digest_matches=True)

    def test_program_outside_the_root_is_rejected(self):
        self.pack("src", "run.exe", "--run", "d/e/second.txt")
        inst = Installer(self.read("run.exe"))
        self.assertEqual(inst.program(), b"d\\e\\second.txt")
        for program in (b"..\\..\\..\\x.txt", b"../../../x.txt", b"C:\\e\\secon.txt",
                        b"d\\e\\second.tx.", b"d\\e\\CONIN$.txt", b"d\\e\\sec\nnd.txt",
                        b"d\\e\\second|txt"):
            with self.subTest(program):
                inst.set_program(program)
                self.expect_rejected(program.decode(), inst.sealed(), digest_matches=True)

    def test_program_naming_no_file_is_a_warning(self):
        self.write("\u00e9t\u00e9", b"program")
        # The stored name is shown as list shows names: decoded from the
        # code page (or UTF-8), control characters escaped once. The program
        # names a file when NTFS would take the two names for one.
        forms = {  # --codepage: the program as stored, (replaced by, shown) or (by, None)
            "WINDOWS-1252": (b"\xe9t\xe9", [(b"zzz", "zzz"), (b"z\xe9z", "z\u00e9z"),
                                           (b"\x7f[J", "\\x7f[J"), (b"\xc9T\xc9", None)]),
            "UTF-8": (b"\xc3\xa9t\xc3\xa9", [(b"zzzzz", "zzzzz"), (b"z\xc3\xa9zz", "z\u00e9zz"),
                                                (b"\xc3\x89T\xc3\x89", None)]),
        }
        cases = []
        for page, (stored, missing) in forms.items():
            good = "run-%s.exe" % page
            self.pack("src", good, "--run", "\u00e9t\u00e9", "--codepage", page)
            inst = Installer(self.read(good))
            self.assertEqual(inst.program(), stored)
            cases.append((good, None))
            for i, (program, shown) in enumerate(missing):
                inst.set_program(program)
                name = "missing-%s-%d.exe" % (page, i)
                with open(self.path(name), "wb") as f:
                    f.write(inst.sealed())
                cases.append((name, shown))
        for name, shown in cases:
            for command in ("verify", "list"):
                with self.subTest(name=name, command=command):
                    result = run(command, self.path(name))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    message = result.stderr.decode()
                    if shown is not None:
                        self.assertEqual(message, "quillmar: warning: %s: the program to run, '%s', "
                                         "names no file of the archive\n" % (self.path(name), shown))
                    else:
                        self.assertEqual(message, "")
        self.assertEqual(run("verify", self.path("missing-UTF-8-0.exe")).stdout.decode(),
                         self.path("missing-UTF-8-0.exe") + ": OK\n")

    def test_reader_matches_this_independent_reading(self):
        # Guards the crafting above: an untouched rewrite still verifies.
        inst = Installer(self.good)
        self.assertEqual(inst.sealed(), self.good)
        self.assertEqual(inst.dirs[1:], [b"d", b"d\\e"])
        self.assertEqual(inst.entry(1)[1], 120)


# Words of the TrailerHeader that describe a compressed archive: version 1
# (one stream) and version 2 (blocks).
MAGIC, VERSION, STREAM_OFFSET, STREAM_SIZE, UNCOMPRESSED, CODING, DICTIONARY = range(12, 19)
TABLE_OFFSET, BLOCK_COUNT = 14, 15
COMPRESSION_MAGIC = 0x5A4D4C51
STORED = 0x200
X64_FILTER = 0x400
X64_CODE_RANGES = 0x800
# The x64 filter's opcode tables (docs/FORMAT.md, "The x64 filter").
REX_OPCODES = "00 01 02 03 08 09 0A 0B 11 13 19 1B 20 21 22 23 28 29 2A 2B 30 31 32 33 38 39 3A 3B 63 84 85 86 87 88 89 8A 8B 8D FF"
PLAIN_OPCODES = "03 2B 39 3B 63 83 85 89 8B 8D C7 FF"
ESCAPED_OPCODES = "10 11 12 13 14 15 16 17 18 1F 28 29 2A 2C 2D 2E 2F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 51 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F 6E 6F 7E 7F AF B6 B7 BE BF D4 D6 DB EB EF FA FB FE"


def header_words(blob):
    return list(struct.unpack_from("<21I", blob, len(blob) - 100))


def block_table(blob):
    """The entries of a version 2 block table, as dictionaries."""
    words = header_words(blob)
    names = ("records", "size", "offset", "packed", "coding", "dictionary")
    return [dict(zip(names, struct.unpack_from("<6I", blob, words[TABLE_OFFSET] + 24 * k)))
            for k in range(words[BLOCK_COUNT])]


def lzma_decode(stream, coding, dictionary, size):
    """A raw LZMA stream as liblzma (through Python's lzma module) decodes it.
    Without an end marker, liblzma's x86 filter keeps back up to the last
    four bytes, waiting for more; callers compare what it gives."""
    p = coding & 0xFF
    filters = [{"id": lzma.FILTER_X86}] if coding & 0x100 else []
    filters.append({"id": lzma.FILTER_LZMA1, "lc": p % 9, "lp": p // 9 % 5, "pb": p // 45,
                    "dict_size": dictionary})
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters)
    return decoder.decompress(stream, max_length=size + 1)


def x64_decode(data, ranges=None):
    """Undoes the x64 filter as docs/FORMAT.md describes it ("The x64
    filter", "Code ranges"), written from that text alone: within ranges,
    (start, end, span) triples, or over the whole block."""
    rex = bytes.fromhex(REX_OPCODES)
    plain = bytes.fromhex(PLAIN_OPCODES)
    escaped = bytes.fromhex(ESCAPED_OPCODES)
    out = bytearray(data)
    k = 1
    while k < 128 and k << 26 < len(out):
        k <<= 1
    limit = 0
    for start, end, k in ranges or [(0, len(out), k)]:
        h = k << 24
        i = start
        while i + 8 <= end:
            i, limit = x64_step(out, i, limit, h, k, rex, plain, escaped)
    return bytes(out)


def x64_step(out, i, limit, h, k, rex, plain, escaped):
    """The x64 filter's scan at position i: where it goes on, and limit."""
    b = out[i:i + 4]
    n = 0
    if b[0] in (0xE8, 0xE9):
        n = 1
    else:
        r = 1 if 0x40 <= b[0] <= 0x4F else 0
        table = rex if r else plain
        if b[r] == 0x0F:
            if b[r + 1] in escaped and b[r + 2] & 0xC7 == 0x05:
                n = r + 3
        elif b[r] in table and b[r + 1] & 0xC7 == 0x05:
            n = r + 2
    a = i + n
    if n == 0 or a < limit:
        return i + 1, limit
    if k <= out[a + 3] < 256 - k:
        return i + 1, a + 4
    v = out[a + 3] << 24 | out[a] << 16 | out[a + 1] << 8 | out[a + 2]
    x = ((v - (a + 4) + h) % (2 * h) - h) & 0xFFFFFFFF
    out[a:a + 4] = struct.pack("<I", x)
    return a + 4, limit


def decode_with_liblzma(blob, key):
    """The decrypted, decompressed stream of a version 1 installer."""
    words = header_words(blob)
    stream = rc4(key, blob[words[STREAM_OFFSET]:words[STREAM_OFFSET] + words[STREAM_SIZE]])
    return lzma_decode(stream, words[CODING], words[DICTIONARY], words[UNCOMPRESSED])


def decode_blocks_with_liblzma(blob, key):
    """Each block of a version 2 installer, decrypted with the one keystream
    that runs across all blocks and, if LZMA, decoded by liblzma."""
    table = block_table(blob)
    if not table:
        return []
    start = table[0]["offset"]
    streams = rc4(key, blob[start:header_words(blob)[TABLE_OFFSET]])
    decoded = []
    for b in table:
        stream = streams[b["offset"] - start:b["offset"] - start + b["packed"]]
        if b["coding"] == STORED:
            decoded.append(stream)
        else:
            ranges = None
            if b["coding"] & X64_CODE_RANGES:
                (count,) = struct.unpack_from("<I", stream)
                ranges = [struct.unpack_from("<3I", stream, 4 + 12 * r) for r in range(count)]
                stream = stream[4 + 12 * count:]
            plain = lzma_decode(stream, b["coding"], b["dictionary"], b["size"])
            decoded.append(x64_decode(plain, ranges) if b["coding"] & X64_FILTER else plain)
    return decoded


def as_version_1(blob):
    """An installer of one LZMA block rewritten as version 1: the block's
    stream is the one stream (its keystream starts at the same byte and its
    offsets count from it), the table is left behind as unused bytes."""
    (block,) = block_table(blob)
    assert block["coding"] != STORED
    inst = Installer(blob)
    for word, value in ((VERSION, 1), (STREAM_OFFSET, block["offset"]), (STREAM_SIZE, block["packed"]),
                        (UNCOMPRESSED, block["size"]), (CODING, block["coding"]),
                        (DICTIONARY, block["dictionary"]), (19, 0), (20, 0)):
        inst.set_header_word(word, value)
    return inst.sealed()


# Machine code as far as pack can tell: "MZ", then calls (E8) with near targets.
def executable(calls, seed=0):
    return b"MZ" + b"\0" * 62 + b"".join(
        b"\x55\x8b\xec\xe8" + struct.pack("<i", -((i * 37 + seed) % 9000)) + b"\x90" * 3
        for i in range(calls))


def random_bytes(n, seed):
    out, block = bytearray(), hashlib.sha256(b"%d" % seed).digest()
    while len(out) < n:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:n])


def text(lines, seed):
    words = [b"install", b"block", b"stream", b"window", b"record", b"file", b"table", b"order"]
    return b"".join(b" ".join(words[(i * 7 + j * 3 + seed) % 8] for j in range(9)) + b"\n"
                    for i in range(lines))


class CompressionTest(ToolTestCase):
    """pack compresses by default in solid blocks by kind; --store keeps the
    stored form; liblzma reads every block pack wrote; version 1 installers
    read as before; malformed block tables are refused before anything is
    written."""

    def make_tree(self):
        self.write("text/a.txt", b"the installer writes every file\n" * 3000)
        self.write("text/b.txt", bytes(range(256)) * 40)
        self.write("empty.txt")
        self.write("noise.bin", hashlib.sha256(b"seed").digest() * 100)

    def make_mixed_tree(self):
        """Executables, texts of three kinds, data that does not compress
        (sampled: 128 KiB and more) and empty files."""
        self.write("bin/tool.exe", executable(20000))
        self.write("bin/lib.dll", executable(9000, 5))
        self.write("bin/notes.txt", text(200, 1))
        self.write("docs/guide.md", text(900, 2))
        self.write("docs/a.txt", text(400, 3))
        self.write("docs/empty.txt")
        self.write("data/table.json", b'{"key": [1, 2, 3]}\n' * 500)
        self.write("media/photo.jpg", random_bytes(300_000, 7))
        self.write("media/small.png", random_bytes(5000, 8))  # too small to be sampled
        self.write("zero.dat")

    def listed_contents(self, listing):
        """Each block's files' contents, concatenated in table order."""
        files = iter(listing["files"])
        blocks = []
        for block in listing["compression"]["blocks"]:
            data = b""
            for _ in range(block["files"]):
                with open(self.path("src", next(files)["path"]), "rb") as h:
                    data += h.read()
            blocks.append(data)
        self.assertIsNone(next(files, None))
        return blocks

    def extract_matches_source(self, name):
        target = self.path("x-" + name)
        result = run("extract", self.path(name), "-C", target)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree_entries(target, read_bytes), tree_entries(self.path("src"), read_bytes))

    def test_default_level_and_store(self):
        self.make_tree()
        self.pack("src", "default.exe")
        self.pack("src", "fast.exe", "--level", "0")
        self.pack("src", "stored.exe", "--store")
        stored = self.list_json("stored.exe")
        self.assertIsNone(stored["compression"])
        self.assertNotEqual(header_words(self.read("stored.exe"))[MAGIC], COMPRESSION_MAGIC)
        total = sum(f["size"] for f in stored["files"])
        for name in ("default.exe", "fast.exe"):
            with self.subTest(name):
                c = self.list_json(name)["compression"]
                self.assertEqual((c["method"], c["x86"], c["uncompressed_size"]), ("lzma", False, total))
                self.assertEqual(header_words(self.read(name))[VERSION], 2)
                self.assertLess(len(self.read(name)), len(self.read("stored.exe")) // 3)
                self.assertEqual(run("verify", self.path(name)).returncode, 0)
                self.extract_matches_source(name)
                text_listing = run("list", self.path(name)).stdout.decode()
                self.assertIn("Compression:     1 block: 1 LZMA; ", text_listing)
                self.assertRegex(text_listing, "Block 1:         4 files, LZMA lc[34] lp0 pb0, dictionary ")
        self.extract_matches_source("stored.exe")
        self.assertIn("Compression:     none", run("list", self.path("stored.exe")).stdout.decode())
        # The dictionary is no larger than the data needs.
        self.assertLessEqual(self.list_json("default.exe")["compression"]["dictionary"], total + 4096)

    def test_blocks_by_kind_and_liblzma_reads_each(self):
        self.make_mixed_tree()
        self.pack("src", "out.exe", "--reproducible", "seed")
        listing = self.list_json()
        blocks = listing["compression"]["blocks"]
        paths = [f["path"] for f in listing["files"]]
        # Executables (by content) with a filter, the rest by extension
        # then name, the random photo stored; the small random file and the
        # empty ones go with the rest.
        self.assertEqual(paths, ["bin/lib.dll", "bin/tool.exe",
                                 "zero.dat", "data/table.json", "docs/guide.md",
                                 "media/small.png", "docs/a.txt", "docs/empty.txt", "bin/notes.txt",
                                 "media/photo.jpg"])
        self.assertEqual([(b["files"], b["coding"], b["x86"] or b["x64"]) for b in blocks],
                         [(2, "lzma", True), (7, "lzma", False), (1, "stored", False)])
        self.assertFalse(blocks[0]["x86"] and blocks[0]["x64"])
        # The literal settings tried on a sample of each block.
        self.assertIn((blocks[0]["lc"], blocks[0]["lp"], blocks[0]["pb"]), [(3, 0, 2), (1, 0, 0)])
        self.assertIn((blocks[1]["lc"], blocks[1]["lp"], blocks[1]["pb"]), [(3, 0, 0), (4, 0, 0)])
        for b in blocks:
            self.assertLessEqual(b["dictionary"], (b["uncompressed_size"] + 4095) // 4096 * 4096)
        blob = self.read("out.exe")
        expected = self.listed_contents(listing)
        decoded = decode_blocks_with_liblzma(blob, Installer(blob).key)
        for k, (got, want) in enumerate(zip(decoded, expected)):
            with self.subTest(block=k):
                # liblzma's x86 filter keeps back up to four bytes; the x64
                # filter is undone here, whole.
                held = 4 if blocks[k]["x86"] else 0
                self.assertEqual(got, want[:len(got)])
                self.assertGreaterEqual(len(got), len(want) - held)
        self.extract_matches_source("out.exe")
        listed = run("list", self.path("out.exe")).stdout.decode().splitlines()
        at = [i for i, line in enumerate(listed) if line.startswith("Compression:")][0]
        self.assertIn("Compression:     3 blocks: 2 LZMA, 1 stored; ", listed[at])
        self.assertRegex(listed[at + 1], r"^Block 1:         2 files, LZMA lc[13] lp0 pb[02], x(86|64) filter, "
                                    r"dictionary \d+ KiB, %d -> \d+ bytes \(\d+\.\d%%\)$" % blocks[0]["uncompressed_size"])
        self.assertEqual(listed[at + 3], "Block 3:         1 file, stored, 300000 -> 300000 bytes (100.0%)")

    def test_code_ranges_of_real_programs(self):
        # Real x86-64 programs: the x64 filter works within their code
        # sections only, whose table starts the block's stream; liblzma and
        # the decoder written from the format's text give back the files.
        wine = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
        names = ["notepad.exe", "regedit.exe"]
        if not all(os.path.isfile(os.path.join(wine, n)) for n in names):
            self.skipTest("no Wine programs in " + wine)
        programs = [open(os.path.join(wine, n), "rb").read() for n in names]
        for name, data in zip(names, programs):
            self.write("bin/" + name, data)
        self.write("readme.txt", text(300, 1))
        self.pack("src", "out.exe", "--level", "5", "--quiet")
        listing = self.list_json()
        blocks = listing["compression"]["blocks"]
        self.assertEqual([(b["files"], b["x64"], b["x64_code_ranges"]) for b in blocks],
                         [(2, True, True), (1, False, False)])
        self.assertIn(", x64 filter in code, ", run("list", self.path("out.exe")).stdout.decode())
        blob = self.read("out.exe")
        start = block_table(blob)[0]["offset"]
        stream = rc4(Installer(blob).key, blob[start:start + block_table(blob)[0]["packed"]])
        (count,) = struct.unpack_from("<I", stream)
        ranges = [struct.unpack_from("<3I", stream, 4 + 12 * r) for r in range(count)]
        # The raw data of each code or executable section, program after
        # program, with a span whose 16 MiB units cover the loaded image.
        want, base = [], 0
        for data in programs:
            pe = struct.unpack_from("<I", data, 0x3C)[0]
            sections, optional = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
            span = 1
            while span < 128 and span << 24 < struct.unpack_from("<I", data, pe + 24 + 56)[0]:
                span <<= 1
            for k in range(sections):
                size, offset = struct.unpack_from("<II", data, pe + 24 + optional + 40 * k + 16)
                flags = struct.unpack_from("<I", data, pe + 24 + optional + 40 * k + 36)[0]
                if flags & 0x20000020 and size:
                    want.append((base + offset, base + min(offset + size, len(data)), span))
            base += len(data)
        self.assertEqual(ranges, want)
        decoded = decode_blocks_with_liblzma(blob, Installer(blob).key)
        self.assertEqual(decoded, self.listed_contents(listing))
        self.assertEqual(run("verify", self.path("out.exe")).returncode, 0)
        self.extract_matches_source("out.exe")

    def test_trees_of_one_kind_round_trip(self):
        # At level 1 (1 MiB dictionary) a group is cut into blocks of at most
        # 4 MiB, at file boundaries; one larger file is a block of its own.
        def only(files):
            def build():
                for name, data in files:
                    self.write(name, data)
            return build
        cases = [
            ("executables only", only([("a.exe", executable(3000)), ("b.dll", executable(500, 3))]),
             [(2, "lzma", True)]),
            ("text only", only([("a.txt", text(300, 1)), ("b.md", text(30, 2))]), [(2, "lzma", False)]),
            ("incompressible only", only([("a.zip", random_bytes(200_000, 1)),
                                          ("b.mp4", random_bytes(150_000, 2))]), [(2, "stored", False)]),
            ("empty files only", only([("a", b""), ("d/b.txt", b"")]), [(2, "stored", False)]),
            ("one huge file", only([("huge.log", text(120_000, 4)), ("small.txt", text(9, 5))]),
             [(1, "lzma", False), (1, "lzma", False)]),
            ("a group larger than a block", only([("p%d.txt" % i, text(25_000, i)) for i in range(5)]),
             [(2, "lzma", False), (2, "lzma", False), (1, "lzma", False)]),
        ]
        for name, build, shape in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("src"), ignore_errors=True)
                os.makedirs(self.path("src"))
                build()
                self.pack("src", "one.exe", "--level", "1", "--quiet")
                listing = self.list_json("one.exe")
                blocks = listing["compression"]["blocks"]
                self.assertEqual([(b["files"], b["coding"], b["x86"] or b["x64"]) for b in blocks],
                                 shape)
                self.assertEqual(run("verify", self.path("one.exe")).returncode, 0)
                self.extract_matches_source("one.exe")
                shutil.rmtree(self.path("x-one.exe"))

    def test_same_bytes_whatever_the_threads(self):
        for i in range(6):
            self.write("t/p%d.txt" % i, text(30_000, i))
        self.write("bin/a.exe", executable(40000))
        self.write("r.bin", random_bytes(200_000, 9))
        outputs = []
        for threads in ("1", "2", "4"):
            self.pack("src", threads + ".exe", "--level", "1", "--threads", threads,
                      "--reproducible", "seed", "--quiet")
            outputs.append(self.read(threads + ".exe"))
        self.assertGreaterEqual(len(self.list_json("1.exe")["compression"]["blocks"]), 4)
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])
        self.pack("src", "bad.exe", "--threads", "0", expect=2)

    def test_empty_tree_compressed(self):
        os.makedirs(self.path("src"))
        self.pack()
        compression = self.list_json()["compression"]
        self.assertEqual((compression["uncompressed_size"], compression["blocks"]), (0, []))
        self.assertEqual(run("verify", self.path("out.exe")).returncode, 0)
        self.assertEqual(run("extract", self.path("out.exe"), "-C", self.path("x")).returncode, 0)

    def expect_refused_before_writing(self, name, blob):
        bad = self.path("bad.exe")
        with open(bad, "wb") as f:
            f.write(blob)
        for command in (["verify"], ["list"], ["extract", "-C", self.path("t")]):
            result = run(command[0], bad, *command[1:])
            self.assertEqual(result.returncode, 1, (name, command))
            self.assertIn(bad + ": ", result.stderr.decode(errors="replace"))
        self.assertFalse(os.path.exists(self.path("t")), name)

    def test_bad_block_tables_are_refused_before_writing(self):
        self.make_mixed_tree()
        self.pack()
        good = self.read("out.exe")
        table_at = header_words(good)[TABLE_OFFSET]

        def set_block(k, field, value):
            def damage(inst):
                at = table_at + 24 * k + 4 * ("records", "size", "offset", "packed", "coding",
                                               "dictionary").index(field)
                struct.pack_into("<I", inst.blob, at, value(struct.unpack_from("<I", inst.blob, at)[0]))
            return damage

        damages = [
            ("blocks overlap", set_block(1, "offset", lambda v: v - 1)),
            ("gap between blocks", set_block(1, "offset", lambda v: v + 1)),
            ("last block runs past the streams", set_block(2, "packed", lambda v: v + 1)),
            ("unknown coding", set_block(0, "coding", lambda v: v | 0x80000000)),
            ("both filters", set_block(0, "coding", lambda v: v | 0x500)),
            ("stored with the x64 filter", set_block(2, "coding", lambda v: v | X64_FILTER)),
            ("records in two blocks", set_block(0, "records", lambda v: v + 1)),
            ("block larger than its records", set_block(1, "size", lambda v: v + 1)),
            ("version 3", lambda inst: inst.set_header_word(VERSION, 3)),
        ]
        for name, damage in damages:
            with self.subTest(name):
                inst = Installer(good)
                damage(inst)
                self.expect_refused_before_writing(name, inst.sealed())

    def test_damaged_stream_under_a_valid_digest_fails_verify(self):
        """The damage shows only while a block is decoded, after the first
        files are written (or, at the block's last byte, at its end): extract
        then removes all it made, the -C it created included, and leaves a -C
        that held an earlier extraction and files of its own as it was."""
        self.make_mixed_tree()
        self.pack()
        good = self.read("out.exe")
        earlier = self.path("earlier")
        self.assertEqual(run("extract", self.path("out.exe"), "-C", earlier).returncode, 0)
        self.write("docs/a.txt", b"changed since", root="earlier")
        self.write("mine/own.txt", b"not the installer's", root="earlier")
        before = tree_entries(earlier, read_bytes)
        block = block_table(good)[1]  # the text block, LZMA, after the executables
        start, size = block["offset"], block["packed"]
        for name, at in [("first byte", start), ("middle", start + size // 2),
                         ("last byte", start + size - 1)]:
            with self.subTest(name):
                blob = bytearray(good)
                blob[at] ^= 0x01
                bad = self.path("bad.exe")
                with open(bad, "wb") as f:
                    f.write(Installer(bytes(blob)).sealed())
                result = run("verify", bad)
                self.assertEqual(result.returncode, 1, name)
                self.assertIn(bad + ": ", result.stderr.decode(errors="replace"))
                result = run("extract", bad, "-C", self.path("t-" + name, "new"))
                self.assertEqual(result.returncode, 1, name)
                self.assertFalse(os.path.exists(self.path("t-" + name)), name)
                result = run("extract", bad, "-C", earlier)
                self.assertEqual(result.returncode, 1, name)
                self.assertEqual(tree_entries(earlier, read_bytes), before, name)

    def version_1(self, executable_tree):
        """A version 1 installer of the tree, from pack's one block."""
        shutil.rmtree(self.path("src"), ignore_errors=True)
        if executable_tree:
            # 32-bit code (the build's i686 stub): pack picks the x86 filter,
            # which version 1 has.
            with open(STUB_X86, "rb") as f:
                self.write("bin/tool.exe", f.read())
            self.write("bin/other.dll", executable(300, 1))
        else:
            self.make_tree()
        self.pack("src", "two.exe", "--reproducible", "seed")
        blob = as_version_1(self.read("two.exe"))
        with open(self.path("one.exe"), "wb") as f:
            f.write(blob)
        return blob

    def test_version_1_reads_as_before(self):
        for executable_tree in (False, True):
            with self.subTest(executable=executable_tree):
                blob = self.version_1(executable_tree)
                words = header_words(blob)
                self.assertEqual(run("verify", self.path("one.exe")).returncode, 0)
                listing = self.list_json("one.exe")
                self.assertEqual(listing["compression"]["x86"], executable_tree)
                self.assertNotIn("blocks", listing["compression"])
                self.assertIn("Compression:     LZMA%s, dictionary " % (", x86 filter" if executable_tree else ""),
                              run("list", self.path("one.exe")).stdout.decode())
                decoded = decode_with_liblzma(blob, Installer(blob).key)
                (expected,) = self.listed_contents(self.list_json("two.exe"))
                self.assertEqual(decoded, expected[:len(decoded)])
                self.assertGreaterEqual(len(decoded), len(expected) - 4)
                self.extract_matches_source("one.exe")
                shutil.rmtree(self.path("x-one.exe"))
                self.assertEqual(words[UNCOMPRESSED], len(expected))

    def test_bad_version_1_values_are_refused_before_writing(self):
        good = self.version_1(False)
        words = header_words(good)
        cases = [("version 4", VERSION, 4), ("coding bit 9", CODING, words[CODING] | 0x200),
                 ("properties 225", CODING, (words[CODING] & ~0xFF) | 225),
                 ("dictionary over 256 MiB", DICTIONARY, (1 << 28) + 1),
                 ("stream before the payload", STREAM_OFFSET, words[11] - 1),
                 ("stream past the trailer", STREAM_SIZE,
                  len(good) - 100 - words[STREAM_OFFSET] + 1),
                 ("stream of 4 bytes", STREAM_SIZE, 4),
                 ("uncompressed size too large", UNCOMPRESSED, words[UNCOMPRESSED] + 1),
                 ("uncompressed size too small", UNCOMPRESSED, words[UNCOMPRESSED] - 1)]

        def shift_offset(index, delta):
            def damage(inst):
                words = inst.entry(index)
                words[2] += delta
                inst.set_entry(index, words)
            return damage

        def set_header(word, value):
            return lambda inst: inst.set_header_word(word, value)

        # Records must tile the decompressed concatenation in table order.
        last = len(Installer(good).records) - 1
        damages = [(name, set_header(word, value)) for name, word, value in cases] + [
            ("first record not at 0", shift_offset(0, 1)),
            ("gap between records", shift_offset(last, 1)),
            ("records overlapping", shift_offset(last, -1))]
        for name, damage in damages:
            with self.subTest(name):
                inst = Installer(good)
                damage(inst)
                self.expect_refused_before_writing(name, inst.sealed())

    def test_without_the_magic_the_other_words_are_ignored(self):
        # A stored installer with every reserved header word and the unused
        # flag bits set reads exactly as before.
        self.make_tree()
        self.pack("src", "out.exe", "--store")
        inst = Installer(self.read("out.exe"))
        for word in list(range(0, 10)) + list(range(13, 21)):
            inst.set_header_word(word, 0xA5A5A5A5 ^ word)
        inst.set_header_word(MAGIC, COMPRESSION_MAGIC ^ 1)
        flags_at = inst.payload + 12
        struct.pack_into("<I", inst.blob, flags_at, 0xFFFFFFFE ^ inst.mask)  # temporary bit clear
        with open(self.path("odd.exe"), "wb") as f:
            f.write(inst.sealed())
        self.assertEqual(run("verify", self.path("odd.exe")).returncode, 0)
        listing = self.list_json("odd.exe")
        self.assertIsNone(listing["compression"])
        self.assertFalse(listing["temporary"])
        self.extract_matches_source("odd.exe")


class TruncationTest(ToolTestCase):
    """An installer cut at any length is rejected, by its structure: each cut
    gets a matching digest again, so the digest alone cannot refuse it."""

    def test_every_truncation_is_rejected(self):
        self.write("a", b"1", root="tiny")  # a small installer keeps the loop short
        self.write("d/b", b"22", root="tiny")
        self.pack("tiny", "tiny.exe", "--reproducible", "cut", "--run", "d/b")
        whole = self.read("tiny.exe")
        for length in range(len(whole)):
            with self.subTest(length=length):
                cut = whole[:length]
                if length >= 16:
                    cut = cut[:-16] + hashlib.md5(cut[:-16]).digest()
                with open(self.path("cut.exe"), "wb") as f:
                    f.write(cut)
                result = run("verify", self.path("cut.exe"))
                self.assertEqual(result.returncode, 1)
                self.assertNotIn(b"digest mismatch", result.stderr)


class ChangeAfterCheckTest(ToolTestCase):
    """An installer changed or cut after its digest was checked: a command
    that reads what changed stops with an error naming the file (never a
    signal, never a file written from other bytes than were hashed), and
    extract leaves nothing it made. A preloaded helper makes the change at
    the tool's first read after the check, so the test never races it."""

    def setUp(self):
        super().setUp()
        helper = os.environ.get("QLM_CHANGE_HELPER", "")
        if not os.path.exists(helper):
            self.skipTest("QLM_CHANGE_HELPER does not name the preloaded helper")
        self.helper = helper
        # A stub of 64 KiB puts the table on a page of its own, past the first.
        with open(self.stub, "wb") as f:
            f.write(b"MZ" + bytes(64 * 1024 - 2))
        self.write("big.bin", hashlib.shake_256(b"big").digest(3 << 20))  # every MiB of the file
        self.write("small.txt", b"small")

    def run_changed(self, installer, change, command):
        """Runs command on a fresh copy of installer, changed as change says."""
        target = self.path("changing.exe")
        shutil.copyfile(installer, target)
        shutil.rmtree(self.path("x"), ignore_errors=True)
        extra = ["-C", self.path("x", "new")] if command == "extract" else []
        return run(command, target, *extra, env={
            "LD_PRELOAD": self.helper, "QLM_CHANGE_FILE": target, "QLM_CHANGE_DO": change})

    def test_changes_after_the_check_are_errors(self):
        for label, options in (("stored", ["--store"]), ("compressed", [])):
            self.pack("src", label + ".exe", *options)
            installer = self.path(label + ".exe")
            size = os.path.getsize(installer)
            payload = Installer(self.read(label + ".exe")).payload
            # (change, exit code of list, verify, extract): list reads the
            # table, and of a compressed installer the block table, which
            # follows the contents in their last MiB; verify reads the
            # contents only when they are compressed.
            stored = label == "stored"
            cases = [
                ("cut:4096", (1, 1, 1)),
                ("flip:%d" % (payload + 30), (1, 1, 1)),  # the table
                ("flip:%d" % (size - 2000), (0 if stored else 1, 0 if stored else 1, 1)),  # the contents
            ]
            for change, codes in cases:
                for command, code in zip(("list", "verify", "extract"), codes):
                    with self.subTest(label=label, change=change, command=command):
                        result = self.run_changed(installer, change, command)
                        stderr = result.stderr.decode(errors="replace")
                        self.assertEqual(result.returncode, code, stderr)
                        if code:
                            self.assertIn(self.path("changing.exe") + ": ", stderr)
                            self.assertIn("changed while", stderr)
                        self.assertFalse(os.path.exists(self.path("x")), "extract left its directory")
            # A change that changes nothing (cut to its own size): the
            # helper in place, the installer extracts whole.
            result = self.run_changed(installer, "cut:%d" % size, "extract")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(read_bytes(self.path("x", "new", "big.bin")),
                             read_bytes(self.path("src", "big.bin")))


class ConfinementTest(ToolTestCase):
    """extract never writes outside its directory, whatever it finds there."""

    def setUp(self):
        super().setUp()
        self.write("docs/guide.txt", b"inside")
        self.write("readme.txt", b"inside")
        self.pack()
        self.outside = self.write("victim.txt", b"outside", root="elsewhere")

    def test_symlinked_directory_inside_target_is_not_followed(self):
        os.makedirs(self.path("x"))
        os.symlink(self.path("elsewhere"), self.path("x", "docs"))
        result = run("extract", self.path("out.exe"), "-C", self.path("x"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("docs", result.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.path("elsewhere"))), ["victim.txt"])

    def test_links_in_place_of_files_are_replaced_not_written_through(self):
        os.makedirs(self.path("x"))
        os.symlink(self.outside, self.path("x", "readme.txt"))
        os.makedirs(self.path("x", "docs"))
        os.link(self.outside, self.path("x", "docs", "guide.txt"))
        result = run("extract", self.path("out.exe"), "-C", self.path("x"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.outside, "rb") as f:
            self.assertEqual(f.read(), b"outside")
        self.assertFalse(os.path.islink(self.path("x", "readme.txt")))
        with open(self.path("x", "docs", "guide.txt"), "rb") as f:
            self.assertEqual(f.read(), b"inside")


    def test_deep_tree_opens_each_directory_once(self):
        """300 nested directories with a file at every level and 100 more at
        the bottom: extract makes and opens each directory once (counted
        with strace), where walking every path from the root would open
        about 75,000, and a link planted deep in the target is still refused."""
        depth, bottom = 300, 100
        level = self.path("deep")
        os.makedirs(level)
        for i in range(depth):
            level = os.path.join(level, "d")
            os.mkdir(level)
            with open(os.path.join(level, "f"), "wb") as f:
                f.write(b"%d" % i)
        for i in range(bottom):
            with open(os.path.join(level, "g%03d" % i), "wb") as f:
                f.write(b"bottom")
        self.pack("deep", "deep.exe")

        def known_descriptor_limit():  # no directory needs closing and reopening
            soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))

        trace = self.path("trace.log")
        # The leak checker of a sanitizer build cannot run under ptrace.
        result = subprocess.run(
            ["strace", "-o", trace, "-E", "ASAN_OPTIONS=detect_leaks=0",
             "-e", "trace=openat,mkdirat", TOOL, "extract", self.path("deep.exe"),
             "-C", self.path("x")],
            capture_output=True, preexec_fn=known_descriptor_limit)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(trace) as f:
            calls = f.read().splitlines()
        count = lambda *words: sum(all(w in c for w in words) for c in calls)
        self.assertEqual(count("mkdirat("), depth)
        self.assertEqual(count("openat(", "O_DIRECTORY"), depth + 1)  # and the target itself
        self.assertEqual(count("openat(", "O_CREAT"), depth + bottom)
        level = self.path("x")
        for i in range(depth):
            level = os.path.join(level, "d")
            inside = {"d"} if i < depth - 1 else {"g%03d" % k for k in range(bottom)}
            self.assertEqual(set(os.listdir(level)), inside | {"f"})
            with open(os.path.join(level, "f"), "rb") as f:
                self.assertEqual(f.read(), b"%d" % i)

        planted = self.path("y", *["d"] * 150)
        os.makedirs(os.path.dirname(planted))
        os.symlink(self.path("elsewhere"), planted)
        result = run("extract", self.path("deep.exe"), "-C", self.path("y"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"refusing to pass through 'd'", result.stderr)
        self.assertEqual(sorted(os.listdir(self.path("elsewhere"))), ["victim.txt"])


class FullDiskTest(ToolTestCase):
    """extract on a small tmpfs (mounting one needs root): files that cannot
    fit are refused before anything is written; a disk that fills up all
    the same (each small file takes a page) leaves it as it was."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        self.disk = self.path("disk")
        os.makedirs(self.disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", self.disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.decode(errors="replace"))

    def tearDown(self):
        subprocess.run(["umount", self.disk], check=True)
        super().tearDown()

    def free_bytes(self):
        st = os.statvfs(self.disk)
        return st.f_bfree * st.f_frsize

    def test_files_that_cannot_fit_are_refused_before_writing(self):
        self.write("big.bin", bytes(2 << 20))
        self.pack()
        free = self.free_bytes()
        for target in (self.path("disk", "new", "deeper"), self.disk):
            with self.subTest(target=target):
                result = run("extract", self.path("out.exe"), "-C", target)
                self.assertEqual(result.returncode, 1)
                self.assertIn(("%s: the installer's files need %d bytes, but only %d bytes are "
                               "free there" % (target, 2 << 20, free)).encode(), result.stderr)
                self.assertEqual(os.listdir(self.disk), [])

    def test_a_disk_that_fills_up_is_left_as_it_was(self):
        # 200 one-byte files take 200 of the 256 pages, so the large one,
        # which the byte count lets through, runs out of room half way.
        for i in range(200):
            self.write("many/a%03d" % i, b"x")
        self.write("zz/big.bin", bytes(600 << 10))
        self.pack()
        self.write("keep.txt", b"mine", root="disk")
        self.write("many/a000", b"old", root="disk")
        before = tree_entries(self.disk, read_bytes)
        for target in (self.disk, self.path("disk", "new")):
            with self.subTest(target=target):
                result = run("extract", self.path("out.exe"), "-C", target)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"zz/big.bin", result.stderr)
                self.assertIn(b"No space left on device", result.stderr)
                self.assertEqual(tree_entries(self.disk, read_bytes), before)


class CodePageTest(ToolTestCase):
    """Names are judged as the code page decodes them; a code page in which
    ASCII bytes do not stand for themselves is refused by every command."""

    def test_pages_that_hide_ascii_are_refused(self):
        self.write("abcdefghijk", b"escaped")
        self.pack()
        inst = Installer(self.read("out.exe"))
        inst.set_name(0, b"+AC4ALgAv-x")  # UTF-7 for "../x"
        with open(self.path("utf7.exe"), "wb") as f:
            f.write(inst.sealed())
        target = self.path("t", "c")  # "../x" would land in t
        for page in ("UTF-7", "UTF-16", "UTF-32LE", "IBM037"):
            for command in (["list"], ["verify"], ["extract", "-C", target]):
                with self.subTest(page=page, command=command[0]):
                    result = run(command[0], self.path("utf7.exe"), "--codepage", page,
                                 *command[1:])
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(b"does not keep ASCII characters as they are", result.stderr)
                    self.assertFalse(os.path.exists(self.path("t")))
            with self.subTest(page=page, command="pack"):
                self.pack("src", "new.exe", "--codepage", page, expect=2)
                self.assertFalse(os.path.exists(self.path("new.exe")))
        # In the default code page the name is a plain file inside -C.
        self.assertEqual(run("extract", self.path("utf7.exe"), "-C", target).returncode, 0)
        self.assertEqual(os.listdir(target), ["+AC4ALgAv-x"])
        self.assertEqual(os.listdir(self.path("t")), ["c"])

    def test_names_judged_in_the_code_page(self):
        # 0x5C is the second byte of a Shift-JIS character, not a separator.
        self.write("\u8868\u793a.txt", b"table")
        self.pack("src", "out.exe", "--codepage", "CP932")
        listing = self.list_json("out.exe", "--codepage", "CP932")
        self.assertEqual([f["path"] for f in listing["files"]], ["\u8868\u793a.txt"])
        result = run("extract", self.path("out.exe"), "-C", self.path("x"), "--codepage", "CP932")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(self.path("x")), ["\u8868\u793a.txt"])
        # Read as Windows-1252 the same bytes hold a backslash: refused, and
        # a name that is no text in the code page is refused too.
        for page, problem in (("WINDOWS-1252", b"separator inside a name"),
                              ("UTF-8", b"not valid text in the code page")):
            for command in (["verify"], ["extract", "-C", self.path("y")]):
                with self.subTest(page=page, command=command[0]):
                    result = run(command[0], self.path("out.exe"), "--codepage", page,
                                 *command[1:])
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(problem, result.stderr)
            self.assertFalse(os.path.exists(self.path("y")))


class UnicodeNameTest(ToolTestCase):
    """pack stores names as UTF-8 by default, byte for byte, and refuses what
    NTFS could not hold; list, verify and extract read both forms."""

    # Files whose names NTFS keeps apart, though some look alike: no
    # normalisation (NFC and NFD), no full case folding (\u00df and SS,
    # \u00df and \u1e9e), dotted and dotless i, and nothing above U+FFFF
    # folded (Deseret).
    NAMES = ["caf\u00e9-\u65e5\u672c.txt", "\u8868\u793a.txt", "\u30bd\u30d5\u30c8/readme.txt",
             "caf\u00e9.txt", "cafe\u0301.txt", "\U0001F600 smile.txt", "stra\u00dfe.txt",
             "STRASSE.txt", "\u00df.txt", "\u1e9e.txt", "i.txt", "\u0130.txt",
             "\U00010428.txt", "\U00010400.txt", "a" * 251 + ".txt",
             "\u8868" * 85, "\u03c3\u03bf\u03c6\u03af\u03b1/\u0451\u0436.txt"]

    def make_tree(self):
        for name in self.NAMES:
            self.write(name, name.encode())

    def extracted(self, root):
        """Every file below root as raw bytes of its path, and its contents."""
        found = {}
        for top, _, files in os.walk(os.fsencode(root)):
            for f in files:
                path = os.path.join(top, f)
                with open(path, "rb") as handle:
                    found[os.path.relpath(path, os.fsencode(root))] = handle.read()
        return found

    def test_round_trip_keeps_every_byte(self):
        self.make_tree()
        expected = {n.encode(): n.encode() for n in self.NAMES}
        for spelling in (None, "UTF-8", "utf8", "CP65001"):
            with self.subTest(spelling=spelling):
                args = ["--reproducible", "seed"] + (["--codepage", spelling] if spelling else [])
                self.pack("src", "out.exe", *args)
                packed = self.read("out.exe")
                if spelling is None:
                    first = packed
                # Every spelling names the one form: the same bytes.
                self.assertEqual(packed, first)
                words = struct.unpack_from("<2I", packed, len(packed) - 100)
                self.assertEqual(words, (0x584D4C51, words[1] | 1))
        # The code page of the reading commands plays no part in UTF-8 names.
        for page in ([], ["--codepage", "WINDOWS-1252"], ["--codepage", "CP932"]):
            with self.subTest(page=page):
                listing = self.list_json("out.exe", *page)
                self.assertEqual((listing["names"], listing["code_page"]), ("utf-8", None))
                self.assertEqual(sorted(f["path"] for f in listing["files"]), sorted(self.NAMES))
                result = run("list", self.path("out.exe"), *page)
                self.assertIn("\nNames:           UTF-8\n", result.stdout.decode())
                for name in self.NAMES:
                    self.assertIn("  " + name + "\n", result.stdout.decode())
                self.assertEqual(run("verify", self.path("out.exe"), *page).returncode, 0)
                target = self.path("x" + str(len(page)))
                result = run("extract", self.path("out.exe"), "-C", target, *page)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.extracted(target), expected)

    def test_legacy_code_page_round_trip(self):
        # \u30bd is 0x83 0x5C in CP932: its second byte is no separator.
        for page, names in (("CP932", ["\u30bd\u30d5\u30c8/\u8868\u793a.txt"]),
                            ("WINDOWS-1252", ["caf\u00e9.txt", "\u0178/\u20ac.txt"])):
            with self.subTest(page):
                shutil.rmtree(self.path("src"), ignore_errors=True)
                for name in names:
                    self.write(name, b"legacy")
                self.pack("src", "out.exe", "--codepage", page)
                packed = self.read("out.exe")
                # No UTF-8 flag: without a settings area, no extension words.
                self.assertNotEqual(struct.unpack_from("<I", packed, len(packed) - 100)[0],
                                    0x584D4C51)
                listing = self.list_json("out.exe", "--codepage", page)
                self.assertEqual((listing["names"], listing["code_page"]), ("ansi", page))
                self.assertEqual(sorted(f["path"] for f in listing["files"]), sorted(names))
                text = run("list", self.path("out.exe"), "--codepage", page).stdout.decode()
                self.assertIn("\nNames:           the installing machine's ANSI code page "
                              "(read as %s)\n" % page, text)
                target = self.path("x-" + page)
                result = run("extract", self.path("out.exe"), "-C", target, "--codepage", page)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.extracted(target),
                                 {n.encode(): b"legacy" for n in names})
        # Without --codepage the reading commands take Windows-1252.
        self.assertIn("(read as WINDOWS-1252)",
                      run("list", self.path("out.exe")).stdout.decode())

    def test_refusals_name_the_path(self):
        legacy = ["--codepage", "WINDOWS-1252"]
        cases = [  # name, files (the last one is refused), pack arguments, problem
            ("Greek case twins", ["\u03c3\u03bf\u03c6\u03af\u03b1", "\u03a3\u039f\u03a6\u038a\u0391"], [],
             "only in case"),
            ("final and medial sigma", ["\u03bb\u03bf\u03b3\u03bf\u03c2", "\u03bb\u03bf\u03b3\u03bf\u03c3"],
             [], "only in case"),
            ("Cyrillic case twins", ["\u0451\u0436.txt", "\u0401\u0416.txt"], [], "only in case"),
            ("fullwidth case twins", ["\uff41.txt", "\uff21.txt"], [], "only in case"),
            ("ASCII case twins", ["a.txt", "A.TXT"], [], "only in case"),
            ("a file and a directory", ["Docs", "docs/inner.txt"], [], "only in case"),
            ("twins in a directory", ["sub/\u00c9t\u00e9", "sub/\u00e9T\u00c9"], [],
             "only in case"),
            ("twins, code page", ["\u00c9t\u00e9", "\u00e9T\u00c9"], legacy, "only in case"),
            ("rule in UTF-8 names", ["\u65e5\u672c/\u8868:.txt"], [], "colon in a name"),
            ("device name after non-ASCII", ["\u00e9/CON.txt"], [], "reserved Windows device"),
        ]
        for name, files, args, problem in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("src"), ignore_errors=True)
                for f in files:
                    self.write(f, b"x")
                result = run("pack", self.path("src"), "-o", self.path("out.exe"),
                             "--stub", self.stub, *args)
                message = result.stderr.decode()
                self.assertEqual(result.returncode, 1, message)
                if problem == "only in case":
                    # Either twin is named, with the other quoted.
                    a, b = (f.split("/")[0 if name == "a file and a directory" else -1]
                            for f in files[-2:])
                    folder = os.path.dirname(files[-1]) if "/" in files[-2] else ""
                    self.assertTrue(any(
                        self.path("src", folder, x) + ": name differs from '%s'" % y in message
                        for x, y in ((a, b), (b, a))), message)
                else:
                    self.assertIn(self.path("src", files[-1]) + ": ", message)
                self.assertIn(problem, message)
                self.assertFalse(os.path.exists(self.path("out.exe")))

    def test_names_that_are_not_utf8_are_refused(self):
        for args in ([], ["--codepage", "WINDOWS-1252"]):
            with self.subTest(args=args):
                shutil.rmtree(self.path("src"), ignore_errors=True)
                if os.path.exists(self.path("out.exe")):
                    os.remove(self.path("out.exe"))
                self.write("ok.txt", b"x")
                bad = os.path.join(os.fsencode(self.path("src")), b"sub", b"caf\xe9.txt")
                os.makedirs(os.path.dirname(bad))
                with open(bad, "wb") as f:
                    f.write(b"latin-1 name")
                result = run("pack", self.path("src"), "-o", self.path("out.exe"),
                             "--stub", self.stub, *args)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, b"quillmar: " + bad +
                                 b": name is not valid UTF-8 (rename it: an installer stores text)\n")
                self.assertFalse(os.path.exists(self.path("out.exe")))
                # Left out, it is no obstacle.
                self.pack("src", "out.exe", "--exclude", "sub", *args)

    def test_longest_component(self):
        # 255 units pack; a Linux file system holds no longer name, so the
        # refusal of 256 is the unit tests'.
        for name in ("a" * 255, "\u8868" * 85, "\U0001F600" * 63):
            with self.subTest(len(name)):
                shutil.rmtree(self.path("src"), ignore_errors=True)
                self.write(name, b"x")
                self.pack()
                self.assertEqual([f["path"] for f in self.list_json()["files"]], [name])


class SigningTest(ToolTestCase):
    """Installers signed with osslsigncode and a throwaway certificate (once
    and with a nested second signature) verify, list and extract as packed;
    damage to a signed installer is refused."""

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="qlm-sign-")
        cls.cert, cls.key = (os.path.join(cls.keys, n) for n in ("cert.pem", "key.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Quillmar Test Signer", "-keyout", cls.key, "-out", cls.cert],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys)

    def setUp(self):
        super().setUp()
        self.stub = STUB_X86  # a real PE image, as osslsigncode needs
        self.write("readme.txt", b"read me\n")
        self.write("empty.txt")
        self.write("big/data.bin", bytes(range(251)) * 6000)  # past the tool's 1 MiB window
        os.makedirs(self.path("src", "empty", "dir"))
        self.pack("src", "out.exe", "--reproducible", "signing", "--run", "readme.txt")
        self.packed = self.read("out.exe")

    def sign(self, source, output, *extra):
        result = subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key,
                                 "-h", "sha256", *extra, "-in", self.path(source),
                                 "-out", self.path(output)], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return self.read(output)

    @staticmethod
    def pe_offsets(blob):
        """File offsets of CheckSum and of the Security entry (PE32 or PE32+)."""
        optional = struct.unpack_from("<I", blob, 0x3C)[0] + 24
        plus = struct.unpack_from("<H", blob, optional)[0] == 0x20B
        return optional + 64, optional + (112 if plus else 96) + 32

    def pe_fields(self, blob):
        """(CheckSum, Security offset, Security size) of an image."""
        checksum, entry = self.pe_offsets(blob)
        return (struct.unpack_from("<I", blob, checksum)[0], *struct.unpack_from("<II", blob, entry))

    def listing_without_certificate(self, name):
        text = run("list", self.path(name))
        self.assertEqual(text.returncode, 0, text.stderr)
        lines = text.stdout.decode().splitlines()
        certificate = [line for line in lines if line.startswith("Certificate:")]
        self.assertEqual(len(certificate), 1, lines)
        listing = self.list_json(name)
        return [line for line in lines if line not in certificate], listing.pop("certificate_table"), listing

    def extracted(self, name):
        target = self.path("x-" + name)
        result = run("extract", self.path(name), "-C", target)
        self.assertEqual(result.returncode, 0, result.stderr)
        return tree_entries(target, lambda p: (read_bytes(p), os.stat(p).st_mtime_ns))

    def test_pack_writes_an_installer_ready_for_signing(self):
        self.assertEqual(len(self.packed) % 8, 0)
        self.assertEqual(self.pe_fields(self.packed), (0, 0, 0))
        with open(STUB_X86, "rb") as f:
            self.assertNotEqual(self.pe_fields(f.read())[0], 0)  # the linker's CheckSum, cleared

    def test_signed_and_nested_installers_read_as_packed(self):
        signed = self.sign("out.exe", "signed.exe")
        nested = self.sign("signed.exe", "nested.exe", "-nest")
        text, certificate, listing = self.listing_without_certificate("out.exe")
        self.assertIsNone(certificate)
        contents = self.extracted("out.exe")
        self.assertEqual(set(contents), {"readme.txt", "empty.txt", "big/", "big/data.bin",
                                         "empty/", "empty/dir/"})
        for name, blob in (("signed.exe", signed), ("nested.exe", nested)):
            with self.subTest(name):
                # The signer appends its table right after the trailer.
                _, offset, size = self.pe_fields(blob)
                self.assertEqual((offset, offset + size), (len(self.packed), len(blob)))
                checked = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert,
                                          "-in", self.path(name)], capture_output=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                verified = run("verify", self.path(name))
                self.assertEqual(verified.returncode, 0, verified.stderr)
                self.assertEqual(verified.stdout.decode(), self.path(name) + ": OK\n")
                signed_text, signed_certificate, signed_listing = \
                    self.listing_without_certificate(name)
                self.assertEqual(signed_text, text)
                self.assertEqual(signed_listing, listing)
                self.assertEqual(signed_certificate, {"offset": offset, "size": size})
                self.assertIn("Certificate:     table of %d bytes at offset %d" % (size, offset),
                              run("list", self.path(name)).stdout.decode())
                self.assertEqual(self.extracted(name), contents)
        self.assertGreater(len(nested), len(signed))

    def test_damaged_signed_installers_are_refused(self):
        signed = self.sign("out.exe", "signed.exe")
        _, offset, size = self.pe_fields(signed)
        inst = Installer(self.packed)
        entry_at = self.pe_offsets(signed)[1]
        inside = (inst.payload + 64) & ~7

        def changed_payload(blob):
            blob[offset - 200] ^= 0x01

        def appended(blob):
            blob += bytes(8)

        def entry_inside_the_payload(blob):
            struct.pack_into("<II", blob, entry_at, inside, len(blob) - inside)

        def table_cut(blob):
            del blob[-8:]

        for label, damage in (("payload byte changed", changed_payload),
                              ("bytes appended after the signature", appended),
                              ("Security entry inside the payload", entry_inside_the_payload),
                              ("certificate table cut short", table_cut)):
            with self.subTest(label):
                blob = bytearray(signed)
                damage(blob)
                bad = self.path("bad.exe")
                with open(bad, "wb") as f:
                    f.write(blob)
                result = run("verify", bad)
                message = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 1, label)
                self.assertIn(bad + ": Quillmar detected an error in this file. (digest mismatch",
                              message)
                self.assertEqual("no well-formed certificate table" in message,
                                 label != "payload byte changed", message)
                target = self.path("target")
                self.assertEqual(run("extract", bad, "-C", target).returncode, 1, label)
                self.assertFalse(os.path.exists(target) and os.listdir(target), label)
                self.assertEqual(run("list", bad).returncode, 1, label)


class UsageTest(ToolTestCase):
    def test_exit_codes(self):
        os.makedirs(self.path("src"))
        os.mkfifo(self.path("fifo"))
        cases = [
            ([], 2), (["frobnicate"], 2), (["pack", self.path("src")], 2),
            (["pack", "-o", self.path("o.exe")], 2), (["extract", self.path("o.exe")], 2),
            (["list"], 2), (["verify", "--bogus", "x"], 2),
            (["list", "--codepage", "NO-SUCH-PAGE", self.path("o.exe")], 2),
            (["pack", self.path("src"), "-o", self.path("o.exe"), "--elevation", "root"], 2),
            (["--help"], 0), (["pack", "--help"], 0), (["--version"], 0),
            (["verify", self.path("missing.exe")], 1), (["verify", self.path("src")], 1),
            (["list", self.path("fifo")], 1),
        ]
        for args, code in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, code, result.stderr)
                if code == 2:
                    self.assertTrue(result.stderr.startswith(b"quillmar: "), result.stderr)

    def test_help_lists_every_command(self):
        out = run("--help").stdout.decode()
        for command in ("pack", "list", "verify", "extract"):
            self.assertIn(command, out)
        self.assertRegex(run("--version").stdout.decode(), r"^quillmar \d+\.\d+\.\d+")


if __name__ == "__main__":
    if not TOOL:
        sys.exit("QLM_TOOL must name the quillmar binary")
    unittest.main()
