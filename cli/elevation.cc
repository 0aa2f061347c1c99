// The --elevation choice and the protected-folder rule of "auto".
#include "cli/elevation.h"

#include <ctype.h>

#include <vector>

#include "cli/tool_error.h"
#include "cli/windows_variables.h"

namespace {

const char kUser[] = "asInvoker";
const char kAdmin[] = "requireAdministrator";

// Folders directly under a drive's root that are protected, upper case.
const char* const kProtectedFolders[] = {"WINDOWS", "PROGRAM FILES", "PROGRAM FILES (X86)",
                                         "PROGRAM FILES (ARM)"};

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

// Windows makes the 8.3 alias of "Program Files" and its siblings from the
// first six letters, "~" and a number: PROGRA~1, PROGRA~2... Which one is
// which depends on the order they were made, so every such alias counts.
bool IsProgramFilesAlias(const std::string& name) {
  if (name.size() < 8 || name.compare(0, 7, "PROGRA~") != 0) return false;
  for (size_t i = 7; i < name.size(); ++i)
    if (!isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

bool IsProtectedFolder(const std::string& name) {
  for (const char* folder : kProtectedFolders)
    if (name == folder) return true;
  return IsProgramFilesAlias(name);
}

}  // namespace

bool IsUnderProtectedFolder(const std::string& path) {
  std::string text = Upper(ExpandTypically(path));
  // The long-path and device-path prefixes lead to the same folders.
  if (text.compare(0, 4, "\\\\?\\") == 0 || text.compare(0, 4, "\\\\.\\") == 0) text.erase(0, 4);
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
