// The installer's switch table: every spelling in any case, the value's
// place, near misses, and the directory switch found at a word's start.
#include "driver/switch_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* word;
  SwitchKind kind;
  int32_t valueAt;  // -1: no value
};

const Case kCases[] = {
    {"/S", kSwitchSilent, -1},         {"/s", kSwitchSilent, -1},
    {"/SILENT", kSwitchSilent, -1},    {"/Silent", kSwitchSilent, -1},
    {"/VERYSILENT", kSwitchSilent, -1}, {"/verysilent", kSwitchSilent, -1},
    {"/?", kSwitchUsage, -1},          {"/LOG=", kSwitchLog, 5},
    {"/log=C:\\l.txt", kSwitchLog, 5}, {"/D=", kSwitchDirectory, 3},
    {"/d=C:\\x", kSwitchDirectory, 3}, {"/DIR=C:\\x", kSwitchDirectory, 5},
    {"/Dir=", kSwitchDirectory, 5},
    // Near misses are unknown switches: exact words must be whole.
    {"/", kSwitchUnknown, -1},         {"/S2", kSwitchUnknown, -1},
    {"/SILENTLY", kSwitchUnknown, -1}, {"/VERY", kSwitchUnknown, -1},
    {"/?x", kSwitchUnknown, -1},       {"/LOG", kSwitchUnknown, -1},
    {"/D", kSwitchUnknown, -1},        {"/DIR", kSwitchUnknown, -1},
    {"/DI=x", kSwitchUnknown, -1},     {"/D:x", kSwitchUnknown, -1},
    {"/NORESTART", kSwitchUnknown, -1}, {"/\xC5", kSwitchUnknown, -1},
    // Words that do not start with '/' are arguments.
    {"", kNotSwitch, -1},              {"S", kNotSwitch, -1},
    {"-S", kNotSwitch, -1},            {"--silent", kNotSwitch, -1},
    {"C:\\x", kNotSwitch, -1},         {" /S", kNotSwitch, -1},
    {"\\S", kNotSwitch, -1},
};

std::u16string Wide(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out += static_cast<char16_t>(c);
  return out;
}

TEST(SwitchTableTest, MatchesEverySpelling) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    const std::u16string word = Wide(c.word);
    int32_t at = -1;
    EXPECT_EQ(c.kind, MatchSwitch(word.data(), static_cast<int32_t>(word.size()), &at));
    EXPECT_EQ(c.valueAt, at);
  }
}

TEST(SwitchTableTest, WordLengthIsHonouredNotTheTerminator) {
  // "/SILENT" cut to two units is /S; "/S" read as one unit is "/".
  int32_t at = -1;
  EXPECT_EQ(kSwitchSilent, MatchSwitch(u"/SILENT", 2, &at));
  EXPECT_EQ(kSwitchUnknown, MatchSwitch(u"/S", 1, &at));
  EXPECT_EQ(kNotSwitch, MatchSwitch(u"/S", 0, &at));
  EXPECT_EQ(kSwitchUnknown, MatchSwitch(u"/LOG=x", 4, &at));
  // A unit above 0xFF whose low byte is 's' is no letter.
  const char16_t notS[] = {'/', 0x0173};
  EXPECT_EQ(kSwitchUnknown, MatchSwitch(notS, 2, &at));
  EXPECT_EQ(-1, at);
}

TEST(SwitchTableTest, DirectorySwitchAtTheStartOfTheText) {
  const struct {
    const char16_t* text;
    bool starts;
    int32_t valueAt;
  } cases[] = {
      {u"/D=C:\\a b /S", true, 3}, {u"/dir=C:\\a b", true, 5}, {u"/D=", true, 3},
      {u"/DIR=", true, 5},         {u"/D", false, -1},         {u"/DIR", false, -1},
      {u"/S /D=x", false, -1},     {u"\"/D=x", false, -1},     {u"", false, -1},
      {u"/LOG=/D=x", false, -1},
  };
  for (const auto& c : cases) {
    int32_t at = -1;
    EXPECT_EQ(c.starts, StartsDirectorySwitch(c.text, &at))
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(c.valueAt, at);
  }
}

}  // namespace
