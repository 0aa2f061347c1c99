// How Windows compares names, reads a path and tells a program.
#include "cli/windows_name.h"

std::string FoldCase1252(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z')
      u += 32;
    else if (u >= 0xC0 && u <= 0xDE && u != 0xD7)
      u += 32;
    else if (u == 0x8A || u == 0x8C || u == 0x8E)
      u += 16;  // Š Œ Ž
    else if (u == 0x9F)
      u = 0xFF;  // Ÿ
    c = static_cast<char>(u);
  }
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
