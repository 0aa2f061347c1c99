// SystemPath and Utf8FromWide under Wine: the tool's paths reach the system
// in the form the stub's do, text that is not UTF-8 is refused by name, and a
// lone surrogate from the system never stands for another name.
#include "cli/platform/system_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "cli/tool_error.h"

namespace {

std::wstring Form(const std::string& path) { return SystemPath(path).Units(); }

// About 300 characters of directories below base, in two scripts.
std::string Deep(const std::string& base) {
  std::string path = base;
  for (int i = 0; i < 10; ++i)
    path += "\\\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0-folder-xxxxxxxxxxxxxxxxxxxx";  // папка
  return path;
}

std::wstring WideDeep(const std::wstring& base) {
  std::wstring path = base;
  for (int i = 0; i < 10; ++i)
    path += L"\\\u043f\u0430\u043f\u043a\u0430-folder-xxxxxxxxxxxxxxxxxxxx";
  return path;
}

TEST(SystemPathTest, ShortPathsAsGivenLongOnesInTheLongForm) {
  const struct {
    std::string path;
    std::wstring form;
  } cases[] = {
      {"", L""},
      {"C:\\caf\xc3\xa9\\\xf0\x9f\x98\x80.txt", L"C:\\caf\u00e9\\\U0001F600.txt"},
      {"..\\a/b", L"..\\a/b"},  // short: the system normalises it
      {Deep("C:\\q"), L"\\\\?\\" + WideDeep(L"C:\\q")},
      // Normalised as the plain form would have been: the system does not
      // touch a path in the long form.
      {Deep("C:/q") + "\\.\\x\\..\\name. .", L"\\\\?\\" + WideDeep(L"C:\\q") + L"\\name"},
      {"//server/share" + Deep(""), L"\\\\?\\UNC\\server\\share" + WideDeep(L"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.form, Form(c.path));
  }
}

TEST(SystemPathTest, TextThatIsNotUtf8IsRefusedByName) {
  const std::string cases[] = {
      "a\xff" "b",
      "C:\\\xed\xa0\x80.txt",  // an encoded surrogate
      "C:\\\xc0\xaf",          // an overlong '/'
      Deep("C:\\q") + "\\\xe6\x97",  // cut short, in a long path
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    try {
      SystemPath refused(path);
      ADD_FAILURE() << "taken";
    } catch (const ToolError& e) {
      EXPECT_EQ(path, e.File());
      EXPECT_EQ("name is not valid UTF-8", e.Problem());
    }
  }
}

// A lone surrogate (an NTFS name may hold one) keeps a form of its own: not
// U+FFFD, which would name another file, but bytes SystemPath refuses.
TEST(SystemPathTest, ALoneSurrogateFromTheSystemIsNotAnotherName) {
  const wchar_t lone[] = {L'a', 0xD800, L'b'};
  const std::string text = Utf8FromWide(lone, 3);
  EXPECT_NE("a\xef\xbf\xbd" "b", text);
  EXPECT_THROW(SystemPath refused(text), ToolError);
  // A pair is one character, and comes back as it went.
  const wchar_t pair[] = {L'x', 0xD83D, 0xDE00};
  EXPECT_EQ("x\xf0\x9f\x98\x80", Utf8FromWide(pair, 3));
  EXPECT_EQ(std::wstring(pair, 3), Form(Utf8FromWide(pair, 3)));
  EXPECT_EQ("", Utf8FromWide(pair, 0));
}

}  // namespace
