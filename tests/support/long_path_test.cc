// Tests of ToLongPathForm: the "\\?\" form of drive and share paths with
// the normalisation the plain form would have had, and what it leaves to
// the caller.
#include "support/long_path.h"

#include <gtest/gtest.h>

#include <string>

#include "support/kv_wide_string.h"

namespace {

std::u16string Form(const std::u16string& path, bool* converted) {
  KV_WideString out;
  *converted = ToLongPathForm(path.data(), static_cast<int32_t>(path.size()), out);
  return out.Length() ? std::u16string(out.Units(), out.Length()) : std::u16string();
}

TEST(LongPathTest, DrivesAndSharesTakeThePrefixNormalised) {
  const struct {
    std::u16string path;
    std::u16string form;
  } cases[] = {
      {u"C:\\a\\b.txt", u"\\\\?\\C:\\a\\b.txt"},
      {u"c:/a/b", u"\\\\?\\c:\\a\\b"},                         // slashes become backslashes
      {u"C:\\", u"\\\\?\\C:\\"},
      {u"C:/", u"\\\\?\\C:\\"},
      {u"C:\\a\\", u"\\\\?\\C:\\a\\"},                          // a trailing separator stays
      {u"C:\\\\a//\\b", u"\\\\?\\C:\\a\\b"},                    // doubled separators
      {u"C:\\.\\a\\.\\b\\.", u"\\\\?\\C:\\a\\b"},               // "." components
      {u"C:\\a\\..\\b", u"\\\\?\\C:\\b"},                        // ".." takes one back
      {u"C:\\a\\b\\..\\..\\c\\..", u"\\\\?\\C:\\"},
      {u"C:\\..\\..\\a", u"\\\\?\\C:\\a"},                       // never above the drive
      {u"C:\\a.\\b", u"\\\\?\\C:\\a\\b"},                        // a component's single dot
      {u"C:\\a..\\b", u"\\\\?\\C:\\a..\\b"},                     // two dots are kept inside
      {u"C:\\...\\b", u"\\\\?\\C:\\...\\b"},
      {u"C:\\a\\b. . ", u"\\\\?\\C:\\a\\b"},                     // the last one: dots and spaces
      {u"C:\\a\\b .\\", u"\\\\?\\C:\\a\\b \\"},                  // not last: one dot only
      {u"C:\\a\\ b", u"\\\\?\\C:\\a\\ b"},                       // leading spaces are kept
      {u"C:\\\u65e5\u672c\\\u30bd\u30d5\u30c8", u"\\\\?\\C:\\\u65e5\u672c\\\u30bd\u30d5\u30c8"},
      {u"\\\\server\\share\\a\\b", u"\\\\?\\UNC\\server\\share\\a\\b"},
      {u"//server/share/a", u"\\\\?\\UNC\\server\\share\\a"},
      {u"\\\\server\\share", u"\\\\?\\UNC\\server\\share\\"},
      {u"\\\\server\\share\\..\\..\\x", u"\\\\?\\UNC\\server\\share\\x"},  // never above the share
      // Already in a device form: taken as it stands.
      {u"\\\\?\\C:\\a\\..\\b.", u"\\\\?\\C:\\a\\..\\b."},
      {u"\\\\.\\C:\\a", u"\\\\.\\C:\\a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    bool converted;
    EXPECT_EQ(c.form, Form(c.path, &converted));
    EXPECT_TRUE(converted);
  }
}

TEST(LongPathTest, PathsThatAreNotAbsoluteAreLeftToTheCaller) {
  const std::u16string cases[] = {
      u"", u"a\\b", u".\\a", u"..\\a", u"C:a\\b", u"C:", u"\\a\\b", u"/a",
      u"\\\\", u"\\\\server", u"\\\\server\\", u"\\\\\\share\\a", u"1:\\a",
  };
  for (const std::u16string& path : cases) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    bool converted;
    EXPECT_EQ(u"", Form(path, &converted));
    EXPECT_FALSE(converted);
  }
}

// A path of any length: the form is as long as the path plus the prefix.
TEST(LongPathTest, DeepPathsKeepEveryComponent) {
  std::u16string path = u"C:\\root";
  for (int i = 0; i < 200; ++i) path += u"\\\u30d5\u30a9\u30eb\u30c0";
  bool converted;
  EXPECT_EQ(u"\\\\?\\" + path, Form(path, &converted));
}

}  // namespace
