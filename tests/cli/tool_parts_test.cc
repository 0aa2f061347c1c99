// Unit tests of the tool's parts: FILETIME conversion, Windows name rules,
// code-page conversion, JSON escaping, where the default stub lies, and
// reading a source tree that changes between the scan and the read.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/exclude_rules.h"
#include "cli/platform/code_page.h"
#include "cli/platform/extract_root.h"
#include "cli/file_time.h"
#include "cli/json_writer.h"
#include "cli/progress_meter.h"
#include "cli/source_tree.h"
#include "cli/platform/stub_location.h"
#include "cli/terminal_text.h"
#include "cli/tool_error.h"
#include "cli/tree_content_source.h"
#include "cli/windows_name.h"
#include "pe/utf16.h"

TEST(FileTime, ConvertsBothWaysAtTheEdges) {
  const uint64_t k1970 = 116444736000000000ull;
  EXPECT_EQ(FileTimeFromUnix(0, 0), k1970);
  EXPECT_EQ(FileTimeFromUnix(0, 199), k1970 + 1);  // below 100 ns is dropped
  EXPECT_EQ(FileTimeFromUnix(-11644473600, 0), 0u);
  EXPECT_EQ(FileTimeFromUnix(-11644473601, 0), 0u);  // before 1601
  EXPECT_EQ(FileTimeFromUnix(INT64_MAX, 0), UINT64_MAX);
  struct timespec back = UnixFromFileTime(k1970 + 12345678);
  EXPECT_EQ(back.tv_sec, 1);
  EXPECT_EQ(back.tv_nsec, 234567800);
  EXPECT_EQ(UnixFromFileTime(0).tv_sec, -11644473600);
  EXPECT_EQ(FileTimeToIso(0), "1601-01-01T00:00:00Z");
  EXPECT_EQ(FileTimeToIso(k1970 - 10000000), "1969-12-31T23:59:59Z");
}

// pack --exclude's globs: '*' and '?' within a component, sets and ranges,
// "**" across components (and "**/" across none), '\' for a literal.
TEST(GlobMatches, FollowsTheDocumentedRules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.tmp", "a.tmp", true},         {"*.tmp", ".tmp", true},
      {"*.tmp", "a.tmp.x", false},      {"*.tmp", "d/a.tmp", false},
      {"a?c", "abc", true},             {"a?c", "a/c", false},
      {"a?c", "ac", false},             {"**/x", "x", true},
      {"**/x", "a/b/x", true},          {"a/**", "a/b/c", true},
      {"a/**/c", "a/c", true},          {"a/**/c", "a/b/d/c", true},
      {"a/*/c", "a/b/d/c", false},      {"[abc]", "b", true},
      {"[a-c]x", "cx", true},           {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},          {"[!a-c]x", "ax", false},
      {"[]]", "]", true},               {"[a", "[a", true},
      {"\\*", "*", true},               {"\\*", "a", false},
      {"", "", true},                   {"*", "", true},
      {"*a*b*c*", "xaybzc", true},      {"*a*b*c*", "xaybz", false},
      {"[/]", "/", false},              {"CON", "con", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.matches, GlobMatches(c.pattern, c.text)) << c.pattern << " on " << c.text;
}

// A pattern without '/' judges the last component; one with '/' the whole
// path, a leading '/' dropped; a trailing '/' is dropped too.
TEST(ExcludeRules, NamesAnywherePathsFromTheRoot) {
  const ExcludeRules rules({".git", "/build/", "docs/*.tmp"});
  EXPECT_TRUE(rules.Excludes(".git"));
  EXPECT_TRUE(rules.Excludes("a/b/.git"));
  EXPECT_TRUE(rules.Excludes("build"));
  EXPECT_TRUE(rules.Excludes("docs/x.tmp"));
  EXPECT_FALSE(rules.Excludes("a/build"));
  EXPECT_FALSE(rules.Excludes("a/docs/x.tmp"));
  EXPECT_FALSE(rules.Excludes(".github"));
  EXPECT_FALSE(ExcludeRules().Excludes("anything"));
}

// NTFS compares names unit by unit through its upcase table: simple
// uppercase mappings only, nothing normalised, nothing beyond U+FFFF folded.
TEST(WindowsName, ComparesNamesAsNtfsDoes) {
  const struct {
    std::u16string a, b;
    bool same;
  } cases[] = {
      {u"ReadMe.txt", u"README.TXT", true},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true},              // été / ÉTÉ
      {u"\u0161\u00ff", u"\u0160\u0178", true},                // šÿ / ŠŸ (Ÿ outside Latin-1)
      {u"\u03c3\u03bf\u03c6\u03af\u03b1", u"\u03a3\u039f\u03a6\u038a\u0391", true},  // Greek, tonos
      {u"\u03c2", u"\u03c3", true},                             // final and medial sigma: both Σ
      {u"\u0451\u0436", u"\u0401\u0416", true},                // Cyrillic ёж / ЁЖ
      {u"\u0565", u"\u0535", true},                             // Armenian
      {u"\uff41", u"\uff21", true},                             // fullwidth a / A
      {u"\u00d7", u"\u00f7", false},                            // × is not ÷
      {u"stra\u00dfe", u"STRASSE", false},                       // ß has no one-unit uppercase
      {u"\u00df", u"\u1e9e", false},                             // nor is ẞ its uppercase
      {u"i", u"\u0130", false},                                  // İ lowercases to i, i upcases to I
      {u"\u0131", u"I", true},                                   // ı upcases to I
      {u"\u00e9", u"e\u0301", false},                            // composed / decomposed
      {u"\U00010428", u"\U00010400", false},                     // Deseret: beyond U+FFFF
      {u"\u8868\u793a", u"\u8868\u793a", true},
      {u"a", u"b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(c.same, UpcaseName(c.a) == UpcaseName(c.b));
  }
  for (char16_t unit : {u'\0', u'/', u'\\', char16_t(0xD800), char16_t(0xDFFF), char16_t(0xFFFF)})
    EXPECT_EQ(unit, UpcaseUnit(unit));
}

// Lengths count UTF-16 units: an emoji is two, a CJK character one. (A
// Linux file system holds no name over 255 bytes, so the tool's tests
// cannot make the longer ones.)
TEST(WindowsName, LengthsCountUtf16Units) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string emoji127, emoji128;
  for (int i = 0; i < 127; ++i) emoji127 += emoji;
  emoji128 = emoji127 + emoji;
  std::string cjk255;
  for (int i = 0; i < 255; ++i) cjk255 += "\xE8\xA1\xA8";
  const struct {
    std::string name;
    size_t pathUnits;
    const char* problem;  // null: accepted
  } cases[] = {
      {std::string(255, 'a'), 255, nullptr},
      {std::string(256, 'a'), 256, "name is 256 UTF-16 units long; Windows allows 255"},
      {emoji127 + "a", 255, nullptr},
      {emoji128, 256, "name is 256 UTF-16 units long"},
      {cjk255, 255, nullptr},
      {"a", 32507, nullptr},
      {"a", 32508, "path is 32508 UTF-16 units long; pack stores paths of up to 32507"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    std::u16string form;
    ASSERT_TRUE(Utf8ToUtf16(c.name, form));
    try {
      CheckWindowsLengths("src/x", form, c.pathUnits);
      EXPECT_EQ(nullptr, c.problem);
    } catch (const ToolError& e) {
      ASSERT_NE(nullptr, c.problem) << e.Problem();
      EXPECT_EQ("src/x", e.File());
      EXPECT_NE(std::string::npos, e.Problem().find(c.problem)) << e.Problem();
    }
  }
}

TEST(WindowsName, TellsAbsolutePaths) {
  const char* absolute[] = {"C:\\", "c:/Apps", "Z:\\a\\b", "\\\\server\\share", "//server/share",
                            "\\\\?\\C:\\long"};
  for (const char* path : absolute) EXPECT_TRUE(IsAbsoluteWindowsPath(path)) << path;
  const char* relative[] = {"",      "C:",  "C:Apps", "Apps\\Mine", "\\Apps", "/Apps",
                            "\\\\\\x", "1:\\x", "CC:\\x", ".\\Apps"};
  for (const char* path : relative) EXPECT_FALSE(IsAbsoluteWindowsPath(path)) << path;
}

TEST(WindowsName, TellsLaunchableProgramNames) {
  const char* launchable[] = {"a.exe", "A.EXE", "bin/b.Cmd", "go.bat", "c.com", "x.y.exe"};
  for (const char* name : launchable) EXPECT_TRUE(IsLaunchableName(name)) << name;
  const char* others[] = {"", "exe", "a.ex", "a.exe.txt", "a.exe ", "a_exe", "bin/tool", "a.dll"};
  for (const char* name : others) EXPECT_FALSE(IsLaunchableName(name)) << name;
}

TEST(CodePage, ConvertsWindows1252BothWays) {
  CodePage page;
  std::string stored;
  ASSERT_TRUE(page.Encode("\xE2\x82\xAC caf\xC3\xA9", stored));  // € café
  EXPECT_EQ(stored, "\x80 caf\xE9");
  EXPECT_EQ(page.Decode(stored), "\xE2\x82\xAC caf\xC3\xA9");
  EXPECT_FALSE(page.Encode("\xE6\x97\xA5", stored));  // 日
  EXPECT_FALSE(page.Encode("\xC3", stored));          // cut UTF-8
  // Bytes the code page leaves undefined keep their value as code points.
  EXPECT_EQ(page.Decode("a\x81"
                        "b\x8D"),
            "a\xC2\x81"
            "b\xC2\x8D");
  EXPECT_THROW(CodePage("NO-SUCH-PAGE"), UsageError);
}

// Every spelling of UTF-8 names the UTF-8 form: names kept byte for byte
// (an NFD name stays NFD), anything not strictly UTF-8 refused.
TEST(CodePage, Utf8FormKeepsTheBytes) {
  for (const char* name : {"UTF-8", "utf-8", "UTF8", "utf8", "CP65001", "cp65001"}) {
    CodePage page(name);
    EXPECT_TRUE(page.IsUtf8()) << name;
    EXPECT_EQ("UTF-8", page.Name());
  }
  for (const char* name : {"WINDOWS-1252", "UTF-16", "UTF-8X"})
    EXPECT_FALSE(CodePage::IsUtf8Name(name)) << name;
  CodePage page("utf8");
  std::string stored;
  for (const char* kept : {"caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.txt", "cafe\xCC\x81",
                           "\xF0\x9F\x98\x80", ""}) {
    ASSERT_TRUE(page.Encode(kept, stored)) << kept;
    EXPECT_EQ(kept, stored);
    EXPECT_EQ(kept, page.Decode(stored));
  }
  for (const char* refused : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"})
    EXPECT_FALSE(page.Encode(refused, stored)) << refused;
  // What a legacy archive read as UTF-8 holds that is not UTF-8 shows byte
  // by byte.
  EXPECT_EQ("a\xC3\xA9\xC2\x81", page.Decode("a\xE9\x81"));
}

// A code page in which ASCII bytes do not stand for themselves would hide
// separators and dots from the name rule (UTF-7 writes "../" as
// "+AC4ALgAv-"): refused by its behaviour, whatever it is called.
TEST(CodePage, RefusesPagesThatDoNotKeepAscii) {
  for (const char* name : {"UTF-7", "UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UCS-2",
                           "UCS-4LE", "IBM037", "IBM500", "SHIFT_JIS", "ISO646-DE"}) {
    SCOPED_TRACE(name);
    try {
      CodePage page(name);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("does not keep ASCII characters as they are"),
                std::string::npos)
          << e.what();
    }
  }
  for (const char* name : {"WINDOWS-1252", "CP1251", "CP1253", "CP932", "CP936", "CP949",
                           "CP437", "ISO-8859-15", "UTF-8"})
    EXPECT_NO_THROW(CodePage page(name)) << name;
}

// As a name decoder: strict, in UTF-16, and double-byte pages read whole
// characters (the trail byte 0x5C of a Shift-JIS character is no '\\').
TEST(CodePage, DecodesNamesToUtf16) {
  const struct {
    const char* page;
    std::string stored;
    std::u16string form;  // empty: refused
  } cases[] = {
      {"WINDOWS-1252", "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {"WINDOWS-1252", "a\x81", u""},  // undefined in the page
      {"CP932", "\x95\x5C\x8E\xA6", u"\u8868\u793A"},
      {"CP932", "a\x95", u""},          // a lead byte cut off
      {"CP1251", "\xCF", u"\u041F"},
      {"UTF-8", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"UTF-8", "\xE9", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.stored);
    CodePage page(c.page);
    std::u16string out(c.stored.size(), u'?');
    const int32_t n = page.Decode(c.stored.data(), static_cast<int32_t>(c.stored.size()), &out[0]);
    if (c.form.empty()) {
      EXPECT_EQ(-1, n);
    } else {
      ASSERT_GT(n, 0);
      EXPECT_EQ(c.form, out.substr(0, n));
    }
  }
}

TEST(CodePage, HostTextOfJudgedForms) {
  std::string out;
  ASSERT_TRUE(HostText(u"caf\u00E9 \u8868 \U0001F600", out));
  EXPECT_EQ("caf\xC3\xA9 \xE8\xA1\xA8 \xF0\x9F\x98\x80", out);
  const char16_t high = 0xD800, low = 0xDC00;
  for (const std::u16string& lone : {std::u16string{u'a', high}, std::u16string{low, u'b'},
                                    std::u16string{high, high, low}})
    EXPECT_FALSE(HostText(lone, out));
}

TEST(Json, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString("\n\r\t\x01\x1f\x7f"), "\"\\n\\r\\t\\u0001\\u001f\\u007f\"");
  EXPECT_EQ(JsonString("\xC3\xA9"), "\"\xC3\xA9\"");
}

TEST(TerminalText, EscapesControlCharactersOnly) {
  const char* kept = "plain caf\xC3\xA9 C:\\Apps \xC2\xA0 \xE2\x82\xAC [2J";
  EXPECT_EQ(TerminalText(kept), kept);
  EXPECT_EQ(TerminalText("a\nb\x1b[2J\t\r\x7f"), "a\\x0ab\\x1b[2J\\x09\\x0d\\x7f");
  EXPECT_EQ(TerminalText(std::string("\0x\x1f", 3)), "\\x00x\\x1f");
  // C1 controls as UTF-8 (CSI is U+009B); U+00A0 just after them is text.
  EXPECT_EQ(TerminalText("\xC2\x9B" "1m\xC2\x80\xC2\x9F\xC2\xA0"), "\\u009b1m\\u0080\\u009f\xC2\xA0");
  EXPECT_EQ(TerminalText("end\xC2"), "end\xC2");  // a cut sequence is not a control
}

TEST(StubLocation, LooksInTheInstalledLayoutThenTheBuildTree) {
  struct Case {
    const char* Tool;
    const char* Arch;
    const char* Installed;
    const char* Built;
  } cases[] = {
      {"/usr/local/bin/quillmar", "x86", "/usr/local/share/quillmar/quillmar-sfx-x86.exe",
       "/usr/local/stub/quillmar-sfx-x86.exe"},
      {"/w/build/host/quillmar", "x64", "/w/build/share/quillmar/quillmar-sfx-x64.exe",
       "/w/build/stub/quillmar-sfx-x64.exe"},
      {"/bin/quillmar", "x86", "/share/quillmar/quillmar-sfx-x86.exe",
       "/stub/quillmar-sfx-x86.exe"},
      {"C:\\w\\build\\win-x64\\quillmar.exe", "x86",
       "C:\\w\\build\\share\\quillmar\\quillmar-sfx-x86.exe",
       "C:\\w\\build\\stub\\quillmar-sfx-x86.exe"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = {c.Installed, c.Built};
    EXPECT_EQ(StubCandidates(c.Tool, c.Arch), expected) << c.Tool;
  }
}

// A scratch directory, removed with everything in it.
class ScratchTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qlm-tree-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0); }
  std::string At(const std::string& relative) const { return root_ + "/" + relative; }
  void Write(const std::string& relative, const std::string& data) const {
    FILE* f = fopen(At(relative).c_str(), "wb");
    ASSERT_NE(f, nullptr) << relative;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
  std::string root_;
};

// What TreeContentSource reads for file index of tree, or the problem it
// reports (the file it names first).
std::string ReadOrProblem(const SourceTree& tree, size_t index) {
  ProgressMeter meter("packing", 0, 0, false);
  std::vector<size_t> order;
  for (size_t i = 0; i < tree.Files().size(); ++i) order.push_back(i);
  TreeContentSource source(tree, order, meter);
  std::string data(tree.Files().at(index).Entry.DataSize, '\0');
  try {
    source.Read(index, 0, &data[0], data.size());
  } catch (const ToolError& e) {
    return "refused " + e.File() + ": " + e.Problem();
  }
  return data;
}

using SourceTreeSwap = ScratchTree;

// Each case changes src/a.txt after the scan; the read must refuse it, name
// it, say what changed, and never wait (a FIFO without a writer would block
// an ordinary open).
TEST_F(SourceTreeSwap, RefusesAFileChangedBetweenScanAndRead) {
  struct Case {
    const char* name;
    bool followSymlinks;
    std::function<int(const char* file, const char* secret)> swap;
    const char* problem;
  };
  const Case cases[] = {
      {"symbolic link to a file outside", false,
       [](const char* file, const char* secret) { return unlink(file) | symlink(secret, file); },
       "changed since the scan: now a symbolic link; refused"},
      {"FIFO", false, [](const char* file, const char*) { return unlink(file) | mkfifo(file, 0600); },
       "changed since the scan: no longer a regular file; refused"},
      {"directory", false,
       [](const char* file, const char*) { return unlink(file) | mkdir(file, 0700); },
       "changed since the scan: no longer a regular file; refused"},
      {"another file of the same size", false,
       [](const char* file, const char* secret) { return rename(secret, file); },
       "changed since the scan: another file is there now; refused"},
      {"followed link pointed at another file", true,
       [](const char* file, const char* secret) { return unlink(file) | symlink(secret, file); },
       "changed since the scan: another file is there now; refused"},
      {"the same file, grown", false,
       [](const char* file, const char*) { return truncate(file, 10); },
       "changed since the scan: now 10 bytes, not 6; refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(system(("rm -rf '" + root_ + "'/* && mkdir '" + At("src") + "'").c_str()), 0);
    Write("secret", "SECRET");
    Write("target", "public");
    if (c.followSymlinks)
      ASSERT_EQ(symlink(At("target").c_str(), At("src/a.txt").c_str()), 0);
    else
      Write("src/a.txt", "public");
    CodePage codePage;
    SourceTree tree(At("src"), codePage, c.followSymlinks);
    ASSERT_EQ(tree.Files().size(), 1u);
    ASSERT_EQ(ReadOrProblem(tree, 0), "public");  // untouched, it reads
    ASSERT_EQ(c.swap(At("src/a.txt").c_str(), At("secret").c_str()), 0);
    EXPECT_EQ(ReadOrProblem(tree, 0), "refused " + At("src/a.txt") + ": " + c.problem);
  }
}

using ExtractRootReopen = ScratchTree;

// With two directory descriptors kept, an earlier directory is reopened (with
// its closed ancestors) relative to its parent: files still land where they
// belong, and a directory swapped for a link meanwhile is refused, not
// followed.
TEST_F(ExtractRootReopen, ReopensClosedDirectoriesWithoutFollowingLinks) {
  ExtractRoot root(At("x"), 2);
  std::vector<size_t> levels{ExtractRoot::kRoot};
  std::string path = "x";
  std::vector<std::string> paths{path};
  for (int i = 0; i < 12; ++i) {
    levels.push_back(root.MakeDirectory(levels.back(), {"d" + std::to_string(i)}));
    paths.push_back(path += "/d" + std::to_string(i));
  }
  levels.push_back(root.MakeDirectory(levels[3], {"a", "b"}));
  paths.push_back(paths[3] + "/a/b");
  FileEntry entry = FileEntry();
  SplitFileTime(FileTimeFromUnix(1000000000, 0), entry.LastWriteTime);
  SplitFileTime(FileTimeFromUnix(1000000000, 0), entry.LastAccessTime);
  for (size_t i = levels.size(); i-- > 0;) {  // deepest first, then back up to the root
    ToolFile file = root.CreateOutputFile(levels[i], "f");
    std::string data = std::to_string(i);
    file.WriteAll(data.data(), data.size());
    root.FinishFile(file, levels[i], "f", entry);
  }
  root.Commit();
  for (size_t i = 0; i < levels.size(); ++i) {
    FILE* f = fopen(At(paths[i] + "/f").c_str(), "rb");
    ASSERT_NE(f, nullptr) << paths[i];
    char got[8] = {0};
    fread(got, 1, sizeof got - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(got), std::to_string(i)) << paths[i];
  }

  ASSERT_EQ(mkdir(At("outside").c_str(), 0700), 0);
  ASSERT_EQ(rename(At(paths[5]).c_str(), At("moved").c_str()), 0);
  ASSERT_EQ(symlink(At("outside").c_str(), At(paths[5]).c_str()), 0);
  try {
    root.CreateOutputFile(levels[8], "g");
    ADD_FAILURE() << "a link in place of a closed directory was followed";
  } catch (const ToolError& e) {
    EXPECT_NE(e.Problem().find("refusing to pass through 'd4'"), std::string::npos)
        << e.Problem();
  }
  EXPECT_EQ(system(("test -z \"$(ls -A '" + At("outside") + "')\"").c_str()), 0);
}

// The descriptors this process holds open.
size_t OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  size_t n = 0;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n - 1;  // the listing's own
}

using ExtractRootCache = ScratchTree;

// At most the limit of directory descriptors stays open, however many
// directories are made: the root's own, and the limit's worth.
TEST_F(ExtractRootCache, KeepsNoMoreThanItsLimitOpen) {
  const size_t before = OpenDescriptors();
  {
    ExtractRoot root(At("x"), 3);
    for (int i = 0; i < 10; ++i) root.MakeDirectory(ExtractRoot::kRoot, {"d" + std::to_string(i)});
    EXPECT_EQ(before + 1 + 3, OpenDescriptors());
    root.Commit();
  }
  EXPECT_EQ(before, OpenDescriptors());
}

// The directory closed to make room is the one used least recently: a
// directory written into stays open, so after it is renamed on disk the
// next file still lands in it (through its descriptor) and nothing is made
// anew under its old name.
TEST_F(ExtractRootCache, ClosesTheLeastRecentlyUsedDirectory) {
  ExtractRoot root(At("x"), 2);
  const size_t a = root.MakeDirectory(ExtractRoot::kRoot, {"a"});
  const size_t b = root.MakeDirectory(ExtractRoot::kRoot, {"b"});
  const FileEntry entry = FileEntry();
  auto write = [&](size_t directory, const std::string& name) {
    ToolFile file = root.CreateOutputFile(directory, name);
    file.WriteAll(name.data(), name.size());
    root.FinishFile(file, directory, name, entry);
  };
  write(a, "f1");  // a is now used more recently than b
  root.MakeDirectory(ExtractRoot::kRoot, {"c"});  // closes b, keeps a
  ASSERT_EQ(rename(At("x/a").c_str(), At("x/moved").c_str()), 0);
  write(a, "f2");
  write(b, "f3");  // reopened by its name
  root.Commit();
  for (const char* path : {"x/moved/f1", "x/moved/f2", "x/b/f3"})
    EXPECT_EQ(access(At(path).c_str(), F_OK), 0) << path;
  EXPECT_NE(access(At("x/a").c_str(), F_OK), 0);
}

