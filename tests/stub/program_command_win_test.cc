// The program's command line read back by Windows itself
// (CommandLineToArgvW), and the independent reader held to it.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "driver/program_command.h"
#include "tests/stub/command_line_reader.h"

namespace {

using Args = std::vector<std::u16string>;

Args SystemRead(const std::u16string& line) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(line.c_str()), &count);
  Args args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(reinterpret_cast<const char16_t*>(argv[i]));
  LocalFree(argv);
  return args;
}

TEST(ProgramCommandWindowsTest, SystemReadsBackQuotedArguments) {
  static const char16_t kAlphabet[] = u"ab \t\"\"\\\\\\\u00e9";
  const size_t letters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  const std::u16string program = u"C:\\A B\\tool.exe";
  std::mt19937 random(77);
  for (int round = 0; round < 3000; ++round) {
    Args args(1 + random() % 5);
    std::u16string line = u"\"" + program + u"\"";
    for (std::u16string& arg : args) {
      for (size_t n = random() % 9; n > 0; --n) arg += kAlphabet[random() % letters];
      std::u16string quoted(2 * arg.size() + 2, u'\0');
      quoted.resize(QuoteArgument(arg.data(), static_cast<int32_t>(arg.size()), &quoted[0]));
      line += u" " + quoted;
    }
    args.insert(args.begin(), program);
    ASSERT_EQ(args, SystemRead(line)) << Narrow(line);
    ASSERT_EQ(args, ReadCommandLine(line)) << Narrow(line);
  }
}

TEST(ProgramCommandWindowsTest, PassedOnArgumentsAsTheSystemReadsThem) {
  const std::u16string installer = u"/S \"a b\" c\\\\d \"e\\\"f\" /LOG=x \"\" g\\";
  KV_WideString line;
  BuildProgramCommand(u"C:\\p\\x.exe", u"--first", installer.c_str(), line);
  const Args expected = {u"C:\\p\\x.exe", u"--first", u"a b", u"c\\\\d", u"e\"f", u"", u"g\\"};
  EXPECT_EQ(expected,
            SystemRead(std::u16string(line.Units(), static_cast<size_t>(line.Length()))));
  // The installer's own arguments, as the system read them, are the ones passed on.
  Args own = SystemRead(u"setup.exe " + installer);
  EXPECT_EQ((Args{u"setup.exe", u"/S", u"a b", u"c\\\\d", u"e\"f", u"/LOG=x", u"", u"g\\"}), own);
}

}  // namespace
