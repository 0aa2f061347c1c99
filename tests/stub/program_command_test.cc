// The program's command line: each argument quoted so that the C runtime
// reads it back unchanged, the stored arguments kept as given, and the
// installer's own arguments passed on without its switches. Lines are read
// back by an independent parser written here from the documented rules.
#include "driver/program_command.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/stub/command_line_reader.h"

namespace {

using Args = std::vector<std::u16string>;

std::u16string Text(const KV_WideString& s) {
  return s.Units() ? std::u16string(s.Units(), static_cast<size_t>(s.Length())) : u"";
}

std::u16string Quoted(const std::u16string& arg) {
  std::u16string out(2 * arg.size() + 2, u'\0');
  out.resize(static_cast<size_t>(
      QuoteArgument(arg.data(), static_cast<int32_t>(arg.size()), &out[0])));
  // Counting alone gives the same number.
  EXPECT_EQ(static_cast<int32_t>(out.size()),
            QuoteArgument(arg.data(), static_cast<int32_t>(arg.size()), nullptr));
  return out;
}

const char16_t kProgram[] = u"C:\\Users\\A B\\AppData\\Local\\Temp\\QLM1\\bin\\tool.exe";

TEST(QuoteArgumentTest, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::u16string arg, quoted;
  } cases[] = {
      {u"plain", u"plain"},
      {u"C:\\dir\\file", u"C:\\dir\\file"},  // backslashes alone stay
      {u"a\\\\b", u"a\\\\b"},
      {u"", u"\"\""},
      {u"a b", u"\"a b\""},
      {u"a\tb", u"\"a\tb\""},
      {u"a\"b", u"\"a\\\"b\""},
      {u"\"", u"\"\\\"\""},
      {u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},  // the closing quote's backslash doubled
      {u"a\\\"b", u"\"a\\\\\\\"b\""},            // \" becomes \\\"
      {u"\\\\\"", u"\"\\\\\\\\\\\"\""},
      {u"x\\ y", u"\"x\\ y\""},                  // a backslash before a space stays single
      {u"\u00e9\U0001F600", u"\u00e9\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.quoted, Quoted(c.arg));
  }
}

// Random arguments from the characters that matter, with a fixed seed.
Args RandomArgs(std::mt19937& random) {
  static const char16_t kAlphabet[] = u"ab \t\"\\\\\\/=\u00e9\xd83d\xde00";
  const size_t letters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  Args args(random() % 6);
  for (std::u16string& arg : args)
    for (size_t n = random() % 9; n > 0; --n) arg += kAlphabet[random() % letters];
  return args;
}

TEST(QuoteArgumentTest, ArgumentsReadBackUnchanged) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 5000; ++round) {
    const Args args = RandomArgs(random);
    std::u16string line = u"\"" + std::u16string(kProgram) + u"\"";
    for (const std::u16string& arg : args) line += u" " + Quoted(arg);
    Args expected = args;
    expected.insert(expected.begin(), kProgram);
    ASSERT_EQ(expected, ReadCommandLine(line)) << Narrow(line);
  }
}

// The program's arguments (after its name) for the installer's arguments.
Args PassedOn(const char16_t* stored, const char16_t* installerArguments) {
  KV_WideString line;
  BuildProgramCommand(kProgram, stored, installerArguments, line);
  Args read = ReadCommandLine(Text(line));
  EXPECT_FALSE(read.empty());
  if (read.empty()) return read;
  EXPECT_EQ(kProgram, read[0]);
  return Args(read.begin() + 1, read.end());
}

TEST(BuildProgramCommandTest, PassesOnTheInstallersArgumentsButItsSwitches) {
  const struct {
    const char16_t* installer;
    Args expected;
  } cases[] = {
      {u"", {}},
      {u"  \t ", {}},
      {u"a \"b c\"", {u"a", u"b c"}},
      {u"/S a /S", {u"a"}},
      {u"/silent /VERYSILENT /? /log=C:\\l.txt keep /LOG=\"C:\\my logs\\l.txt\"", {u"keep"}},
      {u"\"/S\"", {}},  // as the installer reads it, quotes only group
      // Unknown switches and near misses belong to the program.
      {u"/S /X -y /S2 /LOG /D --silent", {u"/X", u"-y", u"/S2", u"/LOG", u"/D", u"--silent"}},
      // The directory switch takes the rest of the line.
      {u"one /D=C:\\a b two", {u"one"}},
      {u"one \"/dir=C:\\a b\" two", {u"one"}},
      {u"one /DIR=", {u"one"}},
      // Quotes and backslashes as the C runtime reads them.
      {u"\"\" \"a\\\"b\" c\\\\d \"e\\\\\\\\\"", {u"", u"a\"b", u"c\\\\d", u"e\\\\"}},
      {u"a\"b c\"d", {u"ab cd"}},
      {u"\"a\"\"b\" c", {u"a\"b", u"c"}},
      {u"\"C:\\my dir\\\\\" next", {u"C:\\my dir\\", u"next"}},
      {u"\"unterminated \\ end", {u"unterminated \\ end"}},
      {u"trailing\\", {u"trailing\\"}},
      {u"\t\u00e9t\u00e9\t\t\U0001F600\t", {u"\u00e9t\u00e9", u"\U0001F600"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.installer));
    EXPECT_EQ(c.expected, PassedOn(nullptr, c.installer));
  }
}

TEST(BuildProgramCommandTest, StoredArgumentsComeFirstAsGiven) {
  const struct {
    const char16_t* stored;
    const char16_t* installer;
    std::u16string line;
  } cases[] = {
      {nullptr, nullptr, u"\"C:\\p q\\x.exe\""},
      {u"", nullptr, u"\"C:\\p q\\x.exe\""},
      {u"", u"", u"\"C:\\p q\\x.exe\""},
      {u"--mode \"a b\"", nullptr, u"\"C:\\p q\\x.exe\" --mode \"a b\""},
      // Not read, not balanced, not trimmed: the text the author wrote.
      {u"  raw \\\"  \"open", nullptr, u"\"C:\\p q\\x.exe\"   raw \\\"  \"open"},
      {u"-v", u"/S \"x y\" z", u"\"C:\\p q\\x.exe\" -v \"x y\" z"},
      {nullptr, u"/S", u"\"C:\\p q\\x.exe\""},
  };
  for (const auto& c : cases) {
    KV_WideString line;
    BuildProgramCommand(u"C:\\p q\\x.exe", c.stored, c.installer, line);
    EXPECT_EQ(c.line, Text(line)) << Narrow(c.line);
  }
}

// Any installer line without a switch reaches the program as the C runtime
// read it for the installer.
TEST(BuildProgramCommandTest, RandomLinesWithoutSwitchesPassOnUnchanged) {
  static const char16_t kAlphabet[] = u"ab  \t\"\"\\\\\\\u00e9";
  const size_t letters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  std::mt19937 random(1214);
  for (int round = 0; round < 5000; ++round) {
    std::u16string installer;
    for (size_t n = random() % 24; n > 0; --n) installer += kAlphabet[random() % letters];
    Args expected = ReadCommandLine(u"setup.exe " + installer);
    expected.erase(expected.begin());
    ASSERT_EQ(expected, PassedOn(nullptr, installer.c_str())) << Narrow(installer);
  }
}

}  // namespace
