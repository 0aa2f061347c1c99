// The installer's switches as the stub reads them from its wide command
// line: every spelling, case, quotes, /D= and /DIR= taking the rest of the
// line, the first unknown switch kept, what is ignored, text
// in any script kept whole in UTF-8, and where the program's name ends.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "support/utf8_text.h"

namespace {

std::string Text(const KV_String& s) { return s.Text() ? std::string(s.Text(), s.Length()) : ""; }

// The UTF-8 form of a test line, for the trace.
std::string Utf8(const std::u16string& units) {
  std::string out(units.size() * 3, '\0');
  out.resize(Utf16ToUtf8(units.data(), static_cast<int32_t>(units.size()), &out[0]));
  return out;
}

struct Case {
  const char16_t* line;
  bool silent;
  bool usage;
  const char* dir;
  const char* log;
  const char* unknown = "";
};

TEST(ParseSwitchesTest, ReadsEachSwitchAndIgnoresTheRest) {
  const char16_t* null_line = nullptr;
  const Case cases[] = {
      {null_line, false, false, "", ""},
      {u"", false, false, "", ""},
      {u"   \t ", false, false, "", ""},
      {u"/S", true, false, "", ""},
      {u"/s", true, false, "", ""},
      {u"\t/S\t", true, false, "", ""},
      {u"/S /D=C:\\Program Files\\My App", true, false, "C:\\Program Files\\My App", ""},
      {u"/s /d=c:\\a  b\\", true, false, "c:\\a  b\\", ""},  // inner spaces kept
      {u"/S /D=C:\\a b  \t", true, false, "C:\\a b", ""},   // trailing blanks dropped
      {u"/S /D=\"C:\\a b\"", true, false, "C:\\a b", ""},   // one enclosing pair dropped
      {u"/S /D=\"C:\\a\" b", true, false, "\"C:\\a\" b", ""},
      {u"/D=C:\\x /S", false, false, "C:\\x /S", ""},      // /D= is last: /S is part of it
      {u"/S \"/D=C:\\a b\"", true, false, "C:\\a b", ""},  // quoted whole, as Wine passes it
      {u"/S \"/d=C:\\a b\"  ", true, false, "C:\\a b", ""},
      {u"/S \"/D=C:\\a", true, false, "C:\\a", ""},
      {u"/S /D=", true, false, "", ""},
      {u"/S /D=\"", true, false, "\"", ""},    // a lone quote is no pair
      {u"/S \"/D=\"", true, false, "", ""},    // the closing quote of the switch
      {u"/S /D=\"\"", true, false, "", ""},  // an empty pair
      {u"/LOG=C:\\l.txt /S", true, false, "", "C:\\l.txt"},
      {u"/log=\"C:\\my logs\\l.txt\"", false, false, "", "C:\\my logs\\l.txt"},
      {u"/LOG= /S", true, false, "", ""},
      {u"/?", false, true, "", ""},
      {u"/S /?", true, true, "", ""},
      // The other spellings, in any case.
      {u"/SILENT", true, false, "", ""},
      {u"/verysilent /Dir=C:\\a b /S", true, false, "C:\\a b /S", ""},
      {u"/VerySilent \"/DIR=C:\\a b\"", true, false, "C:\\a b", ""},
      {u"/S /dir=", true, false, "", ""},
      // Near misses: the first word starting with '/' is kept, others
      // change nothing.
      {u"-S S /S2 /D /DIR /LOG /?x --extract C:\\x", false, false, "", "", "/S2"},
      {u"/S /NORESTART /SUPPRESSMSGBOXES", true, false, "", "", "/NORESTART"},
      {u"\"/x y\" /S", true, false, "", "", "/x y"},
      {u"/ /S", true, false, "", "", "/"},
      {u"\"/S\"", true, false, "", ""},  // quotes group, the word is /S
      {u"\"/S /D=x\"", false, false, "", "", "/S /D=x"},  // one quoted word: unknown
      {u"a\"b /S\"c /S", true, false, "", ""},
      // Any script, as UTF-8; a character beyond U+FFFF is one four-byte form.
      {u"/S /D=C:\\Programme\\Caf\u00e9 \u65e5\u672c\\\u0421\u043e\u0444\u0442 \U0001F600", true,
       false, "C:\\Programme\\Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\\\xd0\xa1\xd0\xbe\xd1\x84\xd1\x82 \xf0\x9f\x98\x80", ""},
      {u"/LOG=\"D:\\\u30ed\u30b0 1.txt\" /S", true, false, "", "D:\\\xe3\x83\xad\xe3\x82\xb0 1.txt"},
      // A full-width solidus or an S with a mark is not a switch.
      {u"\uff0fS /\u0160 /S\u0301", false, false, "", "", "/\xc5\xa0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? Utf8(c.line) : "(null)");
    InstallerSwitches s;
    ParseSwitches(c.line, s);
    EXPECT_EQ(c.silent, s.Silent);
    EXPECT_EQ(c.usage, s.Usage);
    EXPECT_EQ(c.dir, Text(s.TargetDir));
    EXPECT_EQ(c.log, Text(s.LogPath));
    EXPECT_EQ(c.unknown, Text(s.UnknownSwitch));
  }
}

TEST(ParseSwitchesTest, LaterLogWins) {
  InstallerSwitches s;
  ParseSwitches(u"/LOG=first.txt /LOG=second.txt", s);
  EXPECT_EQ("second.txt", Text(s.LogPath));
}

// The program's name ends as the C runtime ends it for WinMain.
TEST(SkipProgramNameTest, FindsTheSwitchesAfterTheProgramsName) {
  const struct {
    const char16_t* line;
    const char16_t* switches;
  } cases[] = {
      {u"setup.exe /S", u"/S"},
      {u"setup.exe", u""},
      {u"", u""},
      {u"\"C:\\Program Files\\s\u00e9tup.exe\" /S /D=x", u"/S /D=x"},
      {u"\"C:\\a b\\setup.exe\"/S", u"/S"},           // the quote ends the name
      {u"\"C:\\unclosed quote /S", u""},                 // the name takes the line
      {u"C:\\a\"b c\".exe /S", u"c\".exe /S"},          // a quote inside a plain name
      {u"setup.exe \t \r\n /S  ", u"/S  "},             // any control character is blank
      {u"\u30bb\u30c3\u30c8.exe\t/D=\u65e5", u"/D=\u65e5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.line));
    EXPECT_EQ(std::u16string(c.switches), std::u16string(SkipProgramName(c.line)));
  }
  EXPECT_EQ(nullptr, SkipProgramName(nullptr));
}

}  // namespace
