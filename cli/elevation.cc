// The --elevation choice and the protected-folder rule of "auto".
#include "cli/elevation.h"

#include <ctype.h>
#include <string.h>

#include <vector>

#include "cli/tool_error.h"

namespace {

const char kUser[] = "asInvoker";
const char kAdmin[] = "requireAdministrator";

// What a variable at the start of a path stands for, upper case; the drive
// letter does not matter to the rule.
struct Variable {
  const char* Name;
  const char* Path;
};
const Variable kVariables[] = {
    {"%SYSTEMDRIVE%", "C:"},
    {"%SYSTEMROOT%", "C:\\WINDOWS"},
    {"%WINDIR%", "C:\\WINDOWS"},
    {"%PROGRAMFILES%", "C:\\PROGRAM FILES"},
    {"%PROGRAMFILES(X86)%", "C:\\PROGRAM FILES (X86)"},
    {"%PROGRAMW6432%", "C:\\PROGRAM FILES"},
    {"%COMMONPROGRAMFILES%", "C:\\PROGRAM FILES\\COMMON FILES"},
    {"%COMMONPROGRAMFILES(X86)%", "C:\\PROGRAM FILES (X86)\\COMMON FILES"},
    {"%COMMONPROGRAMW6432%", "C:\\PROGRAM FILES\\COMMON FILES"},
};
// Folders directly under a drive's root that are protected, upper case.
const char* const kProtectedFolders[] = {"WINDOWS", "PROGRAM FILES", "PROGRAM FILES (X86)"};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The components after the root, with "." dropped, ".." applied and the
// trailing dots and spaces that Windows ignores removed.
std::vector<std::string> Components(const std::string& rest) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= rest.size(); ++i) {
    char c = i < rest.size() ? rest[i] : '\\';
    if (c != '\\' && c != '/') {
      part += c;
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != ".") {
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
      if (!part.empty()) parts.push_back(part);
    }
    part.clear();
  }
  return parts;
}

bool IsProtectedFolder(const std::string& name) {
  for (const char* folder : kProtectedFolders)
    if (name == folder) return true;
  return false;
}

}  // namespace

bool IsUnderProtectedFolder(const std::string& path) {
  std::string text = Upper(path);
  if (text.compare(0, 4, "\\\\?\\") == 0) text.erase(0, 4);  // the long-path prefix
  for (const Variable& v : kVariables) {
    size_t n = strlen(v.Name);
    if (text.compare(0, n, v.Name) == 0) {
      text = v.Path + text.substr(n);
      break;
    }
  }
  if (text.size() < 2 || !isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':')
    return false;
  // "C:" alone or "C:Windows" is relative to a drive's current directory.
  if (text.size() < 3 || (text[2] != '\\' && text[2] != '/')) return false;
  std::vector<std::string> parts = Components(text.substr(3));
  return !parts.empty() && IsProtectedFolder(parts[0]);
}

std::string ExecutionLevelFor(const std::string& choice, const std::string& installDir,
                              bool temporary) {
  if (choice == "user") return kUser;
  if (choice == "admin") return kAdmin;
  if (choice != "auto")
    throw UsageError("--elevation must be user, admin or auto, not '" + choice + "'");
  return !temporary && IsUnderProtectedFolder(installDir) ? kAdmin : kUser;
}
