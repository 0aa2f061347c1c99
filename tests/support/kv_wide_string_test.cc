// Tests of KV_WideString: the terminator after the units, assignment from
// its own buffer, truncation, and a failed growth that keeps the contents.
#include "support/kv_wide_string.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/support_test_util.h"

namespace {

std::u16string Units(const KV_WideString& s) {
  return s.Length() ? std::u16string(s.Units(), s.Length()) : std::u16string();
}

void ExpectWellFormed(const KV_WideString& s) {
  EXPECT_EQ(s.Length() == 0, s.Units() == nullptr);
  if (s.Units()) {
    EXPECT_EQ(0, s.Units()[s.Length()]);
  }
}

TEST(KV_WideStringTest, HoldsUnitsWithATerminator) {
  const std::u16string text = u"caf\u00e9 \U0001F600";  // a surrogate pair
  KV_WideString s(text.data(), static_cast<int32_t>(text.size()));
  ExpectWellFormed(s);
  EXPECT_EQ(text, Units(s));
  KV_WideString copy(s);
  EXPECT_TRUE(copy == s);
  s.Assign(s.Units() + 2, 3);  // from its own buffer
  ExpectWellFormed(s);
  EXPECT_EQ(u"f\u00e9 ", Units(s));
  s.Truncate(1);
  ExpectWellFormed(s);
  EXPECT_EQ(u"f", Units(s));
  EXPECT_FALSE(copy == s);
  s.Truncate(0);
  ExpectWellFormed(s);
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { s.Truncate(1); }));
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { s.Assign(nullptr, -1); }));
  char16_t* buffer = s.PrepareBuffer(4);
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(4, s.Length());
  EXPECT_EQ(0, buffer[4]);
}

TEST(KV_WideStringTest, AFailedGrowthKeepsTheContents) {
  KV_WideString s(u"keep", 4);
  {
    FailNthAllocation fail(1);
    EXPECT_EQ(KV_ErrMemory, CodeThrownBy([&] { s.Assign(u"longer text", 11); }));
  }
  ExpectWellFormed(s);
  EXPECT_EQ(u"keep", Units(s));
}

}  // namespace
