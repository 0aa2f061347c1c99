// UTF-8 to UTF-16 and back: every length of encoding, surrogate pairs, and
// a table of byte sequences that are not UTF-8.
#include "pe/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf16Test, WellFormedTextRoundTrips) {
  struct Case {
    const char* Utf8;
    std::u16string Utf16;
  } cases[] = {
      {"", u""},
      {"Setup", u"Setup"},
      {"caf\xc3\xa9", u"caf\u00e9"},                          // two bytes
      {"\xe4\xb8\xad\xe6\x96\x87", u"\u4e2d\u6587"},          // three
      {"\xf0\x9f\x9a\x80", u"\U0001F680"},                    // four: a surrogate pair
      {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},                    // the last code point
      {"\xef\xbf\xbf", u"\uFFFF"},
      {"\xc2\x80", u"\u0080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Utf8);
    std::u16string out;
    ASSERT_TRUE(Utf8ToUtf16(c.Utf8, out));
    EXPECT_EQ(out, c.Utf16);
    EXPECT_EQ(Utf16ToUtf8(out), c.Utf8);
  }
}

TEST(Utf16Test, MalformedUtf8IsRefused) {
  const char* cases[] = {
      "\x80",              // a continuation byte alone
      "\xc3",              // cut
      "\xe4\xb8",          // cut
      "\xc3\x28",          // a lead byte without continuation
      "\xc0\xaf",          // overlong '/'
      "\xe0\x80\xaf",      // overlong
      "\xf0\x80\x80\xaf",  // overlong
      "\xed\xa0\x80",      // an encoded surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf8\x88\x80\x80\x80",
      "\xff",
      "ok\xfe",
  };
  for (const char* c : cases) {
    std::u16string out;
    EXPECT_FALSE(Utf8ToUtf16(c, out)) << c;
  }
}

TEST(Utf16Test, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'a'}), "\xef\xbf\xbd" "a");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}),
            "\xef\xbf\xbd\xf0\x9f\x98\x80");
}

}  // namespace
