// The installer's switches as the stub reads them from its command line:
// case, quotes, /D= taking the rest of the line, and what is ignored.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const KV_String& s) { return s.Text() ? std::string(s.Text(), s.Length()) : ""; }

struct Case {
  const char* line;
  bool silent;
  bool usage;
  const char* dir;
  const char* log;
};

TEST(ParseSwitchesTest, ReadsEachSwitchAndIgnoresTheRest) {
  const char* null_line = nullptr;
  const Case cases[] = {
      {null_line, false, false, "", ""},
      {"", false, false, "", ""},
      {"   \t ", false, false, "", ""},
      {"/S", true, false, "", ""},
      {"/s", true, false, "", ""},
      {"\t/S\t", true, false, "", ""},
      {"/S /D=C:\\Program Files\\My App", true, false, "C:\\Program Files\\My App", ""},
      {"/s /d=c:\\a  b\\", true, false, "c:\\a  b\\", ""},  // inner spaces kept
      {"/S /D=C:\\a b  \t", true, false, "C:\\a b", ""},   // trailing blanks dropped
      {"/S /D=\"C:\\a b\"", true, false, "C:\\a b", ""},   // one enclosing pair dropped
      {"/S /D=\"C:\\a\" b", true, false, "\"C:\\a\" b", ""},
      {"/D=C:\\x /S", false, false, "C:\\x /S", ""},      // /D= is last: /S is part of it
      {"/S \"/D=C:\\a b\"", true, false, "C:\\a b", ""},  // quoted whole, as Wine passes it
      {"/S \"/d=C:\\a b\"  ", true, false, "C:\\a b", ""},
      {"/S \"/D=C:\\a", true, false, "C:\\a", ""},
      {"/S /D=", true, false, "", ""},
      {"/S /D=\"", true, false, "\"", ""},    // a lone quote is no pair
      {"/S \"/D=\"", true, false, "", ""},    // the closing quote of the switch
      {"/S /D=\"\"", true, false, "", ""},  // an empty pair
      {"/LOG=C:\\l.txt /S", true, false, "", "C:\\l.txt"},
      {"/log=\"C:\\my logs\\l.txt\"", false, false, "", "C:\\my logs\\l.txt"},
      {"/LOG= /S", true, false, "", ""},
      {"/?", false, true, "", ""},
      {"/S /?", true, true, "", ""},
      // Near misses and other words change nothing.
      {"/SILENT -S S /S2 /D /DIR=x /LOG /?x --extract C:\\x", false, false, "", ""},
      {"\"/S\"", true, false, "", ""},  // quotes group, the word is /S
      {"\"/S /D=x\"", false, false, "", ""},  // one quoted word, not a switch
      {"a\"b /S\"c /S", true, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(null)");
    InstallerSwitches s;
    ParseSwitches(c.line, s);
    EXPECT_EQ(c.silent, s.Silent);
    EXPECT_EQ(c.usage, s.Usage);
    EXPECT_EQ(c.dir, Text(s.TargetDir));
    EXPECT_EQ(c.log, Text(s.LogPath));
  }
}

TEST(ParseSwitchesTest, LaterLogWins) {
  InstallerSwitches s;
  ParseSwitches("/LOG=first.txt /LOG=second.txt", s);
  EXPECT_EQ("second.txt", Text(s.LogPath));
}

}  // namespace
