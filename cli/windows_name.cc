// How Windows compares names, reads a path and tells a program.
#include "cli/windows_name.h"

#include <algorithm>

namespace {

struct UpcasePair {
  char16_t from, to;
};

// Sorted by from, as the Unicode data lists code points.
const UpcasePair kUpcase[] = {
#include "cli/ntfs_upcase_table.inc"
};

}  // namespace

char16_t UpcaseUnit(char16_t unit) {
  const UpcasePair* end = kUpcase + sizeof kUpcase / sizeof kUpcase[0];
  const UpcasePair* found = std::lower_bound(
      kUpcase, end, unit, [](const UpcasePair& pair, char16_t u) { return pair.from < u; });
  return found != end && found->from == unit ? found->to : unit;
}

std::u16string UpcaseName(const std::u16string& name) {
  std::u16string key = name;
  for (char16_t& unit : key) unit = UpcaseUnit(unit);
  return key;
}

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

bool IsAbsoluteWindowsPath(const std::string& path) {
  char drive = UpperAscii(path.empty() ? '\0' : path[0]);
  if (path.size() >= 3 && drive >= 'A' && drive <= 'Z' && path[1] == ':' && IsSeparator(path[2]))
    return true;
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

bool IsLaunchableName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = UpperAscii(c);
  return extension == ".EXE" || extension == ".COM" || extension == ".BAT" || extension == ".CMD";
}
