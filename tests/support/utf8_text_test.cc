// Tests of the UTF-8 form of UTF-16: every length of form, the boundaries of
// each, surrogates alone and in pairs, and where a lone one stands.
#include "support/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/kv_string.h"

namespace {

std::string ToUtf8(const std::u16string& units) {
  KV_String text;
  AssignUtf8(text, units.data(), static_cast<int32_t>(units.size()));
  return text.Text() ? std::string(text.Text(), text.Length()) : std::string();
}

TEST(Utf8TextTest, EachLengthOfFormAtItsBoundaries) {
  const struct {
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"plain.txt", "plain.txt"},
      {u"\u007f\u0080", "\x7f\xc2\x80"},            // the end of one byte, two bytes' first
      {u"\u07ff\u0800", "\xdf\xbf\xe0\xa0\x80"},    // two bytes' last, three bytes' first
      {u"\ud7ff\ue000\uffff", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},  // around the surrogates
      {u"\U00010000\U0010FFFF", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},    // four bytes, a pair each
      {u"caf\u00e9-\u65e5\u672c\\\u0421\u043e\u0444\u0442 \U0001F600.txt",
       "caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac\\\xd0\xa1\xd0\xbe\xd1\x84\xd1\x82 \xf0\x9f\x98\x80.txt"},
      // A lone surrogate: the three-byte form of its value.
      {std::u16string(1, 0xD800) + u"a" + std::u16string(1, 0xDFFF),
       "\xed\xa0\x80" "a" "\xed\xbf\xbf"},
      // A low surrogate before a high one is two lone ones, not a pair.
      {std::u16string{0xDC00, 0xD800}, "\xed\xb0\x80\xed\xa0\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.bytes, ToUtf8(c.units));
  }
}

TEST(Utf8TextTest, WhereTheFirstLoneSurrogateStands) {
  const char16_t high = 0xD800, low = 0xDC00;
  const struct {
    std::u16string units;
    int32_t before;
  } cases[] = {
      {u"", 0},
      {u"plain \U0001F600 \uffff", 10},  // no lone one: all of them
      {std::u16string{u'a', high}, 1},    // a high one at the end
      {std::u16string{u'a', high, u'b'}, 1},
      {std::u16string{u'a', low, u'b'}, 1},  // a low one alone
      {std::u16string{high, high, low}, 0},  // the second high one pairs, not the first
      {std::u16string{high, low, low}, 2},
      {std::u16string{low, high}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    const int32_t n = static_cast<int32_t>(c.units.size());
    EXPECT_EQ(c.before, UnitsBeforeLoneSurrogate(c.units.data(), n));
  }
}

TEST(Utf8TextTest, AssignReplacesTheText) {
  KV_String text("old contents");
  const std::u16string units = u"\u65b0";
  AssignUtf8(text, units.data(), 1);
  EXPECT_EQ(std::string("\xe6\x96\xb0"), std::string(text.Text(), text.Length()));
  AssignUtf8(text, units.data(), 0);
  EXPECT_EQ(0, text.Length());
}

}  // namespace
