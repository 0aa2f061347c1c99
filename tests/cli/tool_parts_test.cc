// Unit tests of the tool's pure parts: FILETIME conversion, Windows name
// rules, code-page conversion, JSON escaping and where the default stub lies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/code_page.h"
#include "cli/file_time.h"
#include "cli/json_writer.h"
#include "cli/stub_location.h"
#include "cli/tool_error.h"
#include "cli/windows_name.h"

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

TEST(WindowsName, RefusesWhatWindowsCannotHold) {
  const char* refused[] = {"",     "CON",  "con",  "Con.txt", "NUL .x", "com1", "LPT9.tar.gz",
                           "a<b",  "a>b",  "a:b",  "a\"b",    "a|b",    "a?b",  "a*b",
                           "a\\b", "a\tb", "\x7f", "dot.",    "space ", "..",   "."};
  for (const char* name : refused) EXPECT_NE(WindowsNameProblem(name), nullptr) << name;
  const char* kept[] = {"COM10", "COM0",     "LPT", "CONSOLE",
                        "con_",  ".profile", "a b", "caf\xc3\xa9"};
  for (const char* name : kept) EXPECT_EQ(WindowsNameProblem(name), nullptr) << name;
}

TEST(WindowsName, FoldsTheCaseOfLatinLetters) {
  EXPECT_EQ(FoldCase1252("ReadMe"), FoldCase1252("README"));
  EXPECT_EQ(FoldCase1252("\xC9t\xE9"), FoldCase1252("\xE9T\xC9"));  // Été / éTÉ
  EXPECT_EQ(FoldCase1252("\x8A\x9F"), FoldCase1252("\x9A\xFF"));    // Š Ÿ / š ÿ
  EXPECT_NE(FoldCase1252("\xD7"), FoldCase1252("\xF7"));            // × is not ÷
  EXPECT_NE(FoldCase1252("a"), FoldCase1252("b"));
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

TEST(Json, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString("\n\r\t\x01\x1f\x7f"), "\"\\n\\r\\t\\u0001\\u001f\\u007f\"");
  EXPECT_EQ(JsonString("\xC3\xA9"), "\"\xC3\xA9\"");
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
