#!/usr/bin/env python3
"""Tests of what `make install` puts in place: the installed tool, moved away
from where it was installed and from the build tree, packs with its own
stubs; the man page renders cleanly and documents every option; the bash
completion offers what --help lists.

Environment: QLM_TOOL (the build's quillmar), QLM_BUILD_TREE (its build tree),
QLM_STUB_DIR (the build's stubs), QLM_SOURCE_DIR, QLM_CMAKE."""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ.get("QLM_TOOL", "")
BUILD_TREE = os.environ.get("QLM_BUILD_TREE", "")
STUB_DIR = os.environ.get("QLM_STUB_DIR", "")
SOURCE_DIR = os.environ.get("QLM_SOURCE_DIR", "")
CMAKE = os.environ.get("QLM_CMAKE", "cmake")
ARCHES = ("x86", "x64")


def run(tool, *args, cwd=None):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    return subprocess.run([tool, *args], capture_output=True, env=env, cwd=cwd)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def help_options(*command):
    """The option names that `quillmar [command] --help` lists."""
    names = set()
    for line in run(TOOL, *command, "--help").stdout.decode().splitlines():
        m = re.match(r"^  ((?:-{1,2}[A-Za-z][\w-]*,?)+)", line)
        if m:
            names.update(m.group(1).rstrip(",").split(","))
    return names


def help_commands():
    out = run(TOOL, "--help").stdout.decode()
    listed = out.split("Subcommands:", 1)[1]
    return {m.group(1) for m in re.finditer(r"^  (\w+)\s", listed, re.M)}


def stub_bytes(arch):
    return read(os.path.join(STUB_DIR, f"quillmar-sfx-{arch}.exe"))


class InstallTest(unittest.TestCase):
    """One installation into a scratch DESTDIR, then moved to another prefix
    outside the build tree: what works there works wherever it is installed."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qlm-install-")
        dest = os.path.join(cls.tmp, "dest")
        result = subprocess.run([CMAKE, "--install", BUILD_TREE, "--prefix", "/usr/local"],
                                env=dict(os.environ, DESTDIR=dest), capture_output=True)
        if result.returncode != 0:
            shutil.rmtree(cls.tmp)
            raise AssertionError("cmake --install failed: " + result.stderr.decode())
        cls.installed = os.path.join(dest, "usr", "local")
        cls.listing = sorted(os.path.relpath(os.path.join(root, f), cls.installed)
                             for root, _, files in os.walk(cls.installed) for f in files)
        cls.prefix = os.path.join(cls.tmp, "moved", "opt")
        shutil.move(cls.installed, cls.prefix)
        cls.tool = os.path.join(cls.prefix, "bin", "quillmar")
        build = os.path.realpath(os.path.dirname(STUB_DIR))
        assert not os.path.realpath(cls.prefix).startswith(build + os.sep)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="work-", dir=self.tmp)
        write(os.path.join(self.work, "src", "readme.txt"), b"hello")
        write(os.path.join(self.work, "src", "bin", "app.exe"), b"MZ app")

    def tearDown(self):
        shutil.rmtree(self.work)

    def pack(self, tool, *extra, expect=0):
        out = os.path.join(self.work, "out.exe")
        result = run(tool, "pack", os.path.join(self.work, "src"), "-o", out, "-q", *extra)
        self.assertEqual(result.returncode, expect, result.stderr.decode(errors="replace"))
        return out, result

    def test_installs_each_file_in_its_place(self):
        docs = sorted("share/doc/quillmar/" + name
                      for name in os.listdir(os.path.join(SOURCE_DIR, "docs"))
                      if name.endswith(".md"))
        expected = sorted(["bin/quillmar", "share/man/man1/quillmar.1",
                           "share/bash-completion/completions/quillmar",
                           "share/doc/quillmar/README.md", *docs,
                           *(f"share/quillmar/quillmar-sfx-{arch}.exe" for arch in ARCHES)])
        self.assertEqual(self.listing, expected)
        self.assertTrue(os.access(self.tool, os.X_OK))
        for arch in ARCHES:
            self.assertEqual(read(os.path.join(self.prefix, "share", "quillmar",
                                               f"quillmar-sfx-{arch}.exe")), stub_bytes(arch))
        self.assertEqual(read(os.path.join(self.prefix, "share", "man", "man1", "quillmar.1")),
                         read(os.path.join(BUILD_TREE, "quillmar.1")))

    def test_version_names_the_installed_stubs_also_through_a_link(self):
        links = os.path.join(self.work, "links")
        os.makedirs(links)
        os.symlink(self.tool, os.path.join(links, "quillmar"))
        for tool in (self.tool, os.path.join(links, "quillmar")):
            out = run(tool, "--version").stdout.decode()
            for arch in ARCHES:
                stub = os.path.join(self.prefix, "share", "quillmar", f"quillmar-sfx-{arch}.exe")
                self.assertRegex(out, rf"(?m)^stub for --arch {arch}\b.*: {re.escape(stub)}$")

    def test_packs_lists_verifies_and_extracts_with_the_installed_stubs(self):
        for args, arch in (([], "x86"), (["--arch", "x86"], "x86"), (["--arch", "x64"], "x64"),
                           (["--arch=x64"], "x64")):
            with self.subTest(args=args):
                # The stub's manifest gets the execution level, so the
                # installer is compared with one packed from the build's stub.
                common = ["--run", "bin/app.exe", "--reproducible", "seed"]
                out, _ = self.pack(self.tool, *common, "--stub",
                                   os.path.join(STUB_DIR, f"quillmar-sfx-{arch}.exe"))
                expected = read(out)
                os.remove(out)
                out, _ = self.pack(self.tool, *common, *args)
                self.assertEqual(read(out), expected)
                verified = run(self.tool, "verify", out)
                self.assertEqual(verified.returncode, 0, verified.stderr)
                listing = json.loads(run(self.tool, "list", "--json", out).stdout)
                self.assertEqual(sorted(f["path"] for f in listing["files"]),
                                 ["bin/app.exe", "readme.txt"])
                target = os.path.join(self.work, "x-" + arch)
                extracted = run(self.tool, "extract", out, "-C", target, "-q")
                self.assertEqual(extracted.returncode, 0, extracted.stderr)
                self.assertEqual(read(os.path.join(target, "bin", "app.exe")), b"MZ app")
                shutil.rmtree(target)

    def test_stub_option_wins_and_excludes_arch(self):
        custom = os.path.join(self.work, "custom.exe")
        write(custom, b"MZ custom stub")
        out, _ = self.pack(self.tool, "--stub", custom)
        self.assertTrue(read(out).startswith(b"MZ custom stub"))
        os.remove(out)
        for args in (["--stub", custom, "--arch", "x64"], ["--arch", "arm64"], ["--arch", ""]):
            with self.subTest(args=args):
                _, result = self.pack(self.tool, *args, expect=2)
                self.assertTrue(result.stderr.startswith(b"quillmar: "), result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.work, "out.exe")))

    def test_installed_stub_comes_before_the_build_trees_and_neither_is_required(self):
        # A copy of the tool in a layout that has both places: <top>/share/quillmar
        # (installed) and <top>/stub (a build tree's).
        top = os.path.join(self.work, "top")
        tool = os.path.join(top, "bin", "quillmar")
        os.makedirs(os.path.dirname(tool))
        shutil.copy2(self.tool, tool)
        installed = os.path.join(top, "share", "quillmar", "quillmar-sfx-x64.exe")
        built = os.path.join(top, "stub", "quillmar-sfx-x64.exe")
        write(installed, b"MZ installed")
        write(built, b"MZ built")
        for present, expected in (((installed, built), installed), ((built,), built), ((), None)):
            with self.subTest(present=present):
                for path in (installed, built):
                    if path not in present and os.path.exists(path):
                        os.remove(path)
                version = run(tool, "--version").stdout.decode()
                line = re.search(r"(?m)^stub for --arch x64: (.*)$", version).group(1)
                if expected is None:
                    self.assertIn("none", line)
                    self.assertIn(installed, line)
                    self.assertIn(built, line)
                    _, result = self.pack(tool, "--arch", "x64", expect=1)
                    message = result.stderr.decode()
                    self.assertTrue(message.startswith(f"quillmar: {installed}: "), message)
                    self.assertIn(built, message)
                    self.assertFalse(os.path.exists(os.path.join(self.work, "out.exe")))
                else:
                    self.assertEqual(line, expected)
                    out, _ = self.pack(tool, "--arch", "x64")
                    self.assertTrue(read(out).startswith(read(expected)))
                    os.remove(out)

    def test_the_build_trees_tool_uses_the_build_trees_stubs(self):
        out = run(TOOL, "--version").stdout.decode()
        for arch in ARCHES:
            stub = os.path.join(STUB_DIR, f"quillmar-sfx-{arch}.exe")
            self.assertRegex(out, rf"(?m)^stub for --arch {arch}\b.*: {re.escape(stub)}$")


class ManPageTest(unittest.TestCase):
    PAGE = os.path.join(BUILD_TREE, "quillmar.1")

    def render(self, *options, width=80):
        env = dict(os.environ, MANWIDTH=str(width), MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        return subprocess.run(["man", *options, "-l", self.PAGE], capture_output=True, env=env)

    def test_renders_without_warnings(self):
        result = self.render("--warnings")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode(), "")
        self.assertIn("quillmar", result.stdout.decode())

    def test_documents_every_command_option_and_the_environment(self):
        # Wide enough that no option name is hyphenated across lines.
        text = self.render(width=200).stdout.decode()
        sections = set(re.findall(r"(?m)^([A-Z][A-Z ]+)$", text))
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "ENVIRONMENT",
                        "EXIT STATUS", "EXAMPLES"):
            self.assertIn(section, sections)
        commands = text.split("\nCOMMANDS\n", 1)[1].split("\nENVIRONMENT\n", 1)[0]
        self.assertIn("SOURCE_DATE_EPOCH", text.split("\nENVIRONMENT\n", 1)[1])
        for command in sorted(help_commands()):
            with self.subTest(command=command):
                self.assertRegex(commands, rf"(?m)^     {command}\b")
                for option in sorted(help_options(command)):
                    if option in ("-h", "--help"):
                        continue  # documented once, for every command
                    self.assertRegex(text, rf"(?<![\w-]){re.escape(option)}(?![\w-])")
        version = run(TOOL, "--version").stdout.decode().split()[1]
        self.assertIn(f"Quillmar {version}", text)


class CompletionTest(unittest.TestCase):
    SCRIPT = os.path.join(BUILD_TREE, "quillmar.bash-completion")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qlm-completion-")
        for name in ("first.exe", "fine.txt", "other"):
            write(os.path.join(self.dir, name), b"")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def complete(self, *words):
        """What bash offers for the last of words, typed after quillmar."""
        words = ("quillmar", *words)
        script = (f"source {shlex.quote(self.SCRIPT)}; "
                  f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)}); "
                  f"COMP_CWORD={len(words) - 1}; _quillmar; "
                  'printf "%s\\n" "${COMPREPLY[@]}"; complete -p quillmar')
        result = subprocess.run(["bash", "--norc", "-c", script], capture_output=True,
                                cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        lines = result.stdout.decode().splitlines()
        self.assertIn("-F _quillmar", lines[-1])
        return {line for line in lines[:-1] if line}

    def test_offers_the_commands_and_options_that_help_lists(self):
        self.assertEqual(self.complete(""), help_commands())
        self.assertEqual(self.complete("-"), help_options())
        for command in sorted(help_commands()):
            with self.subTest(command=command):
                self.assertEqual(self.complete(command, "-"), help_options(command))
                self.assertEqual(self.complete(command, "--"),
                                 {o for o in help_options(command) if o.startswith("--")})

    def test_completes_values_choices_and_paths(self):
        cases = [
            (("pack", "--arch", ""), {"x86", "x64"}),
            (("pack", "src", "--arch", "x6"), {"x64"}),
            (("pack", "--arch", "=", ""), {"x86", "x64"}),
            (("pack", "--arch", "=", "x8"), {"x86"}),
            (("pack", "-o", "fi"), {"first.exe", "fine.txt"}),
            (("pack", "--output", "=", "o"), {"other"}),
            (("list", "f"), {"first.exe", "fine.txt"}),
            (("extract", "first.exe", "-C", "ot"), {"other"}),
            (("pa",), {"pack"}),
            (("pack", "--ar"), {"--arch"}),
            (("verify", "first.exe", "--"), {"--help", "--codepage"}),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), expected)


if __name__ == "__main__":
    if not (TOOL and BUILD_TREE and STUB_DIR and SOURCE_DIR):
        sys.exit("QLM_TOOL, QLM_BUILD_TREE, QLM_STUB_DIR and QLM_SOURCE_DIR must be set")
    unittest.main()
