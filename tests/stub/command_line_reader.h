// An independent reading of a Windows command line, written from the C
// runtime's documented rules, to read back the lines the stub builds.
#ifndef QLM_TESTS_STUB_COMMAND_LINE_READER_H
#define QLM_TESTS_STUB_COMMAND_LINE_READER_H

#include <string>
#include <vector>

// The program name (quotes group blanks and are dropped, no escapes), then
// each argument: blanks (space, tab) outside quotes end it; 2n backslashes
// and a quote give n backslashes and open or close quotes, 2n + 1 give n
// and a quote; two quotes inside quotes give one; other backslashes stay.
std::vector<std::u16string> ReadCommandLine(const std::u16string& line);

// The text for a failure message: ASCII as it is, other units as \uXXXX.
std::string Narrow(const std::u16string& text);

#endif
