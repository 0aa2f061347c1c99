// Windows name rules: reserved device names, forbidden characters, trailing
// dots and spaces.
#include "cli/windows_name.h"

#include <string.h>

namespace {

const char* const kReservedNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Windows reserves a device name with any extension ("con.txt") and ignores
// trailing spaces before the extension ("CON .txt").
bool IsReservedDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = UpperAscii(c);
  for (const char* reserved : kReservedNames)
    if (base == reserved) return true;
  return false;
}

}  // namespace

const char* WindowsNameProblem(const std::string& name) {
  if (name.empty()) return "empty name";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "control character in name";
    if (strchr("<>:\"|?*\\", c) != nullptr) return "character not allowed in Windows names";
  }
  if (name.back() == '.' || name.back() == ' ')
    return "Windows names cannot end with a dot or a space";
  if (IsReservedDeviceName(name)) return "reserved Windows device name";
  return nullptr;
}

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
