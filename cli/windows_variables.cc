// The variables Windows defines by default (Windows 10 and 11).
#include "cli/windows_variables.h"

#include <ctype.h>

namespace {

const char k64[] = "64-bit Windows";
const char kArm[] = "Windows on Arm";

const WindowsVariable kVariables[] = {
    // The system's environment, the same for every user.
    {"ALLUSERSPROFILE", "C:\\PROGRAMDATA", false, nullptr},
    {"CommonProgramFiles", "C:\\PROGRAM FILES\\COMMON FILES", false, nullptr},
    {"CommonProgramFiles(Arm)", "C:\\PROGRAM FILES (ARM)\\COMMON FILES", false, kArm},
    {"CommonProgramFiles(x86)", "C:\\PROGRAM FILES (X86)\\COMMON FILES", false, k64},
    {"CommonProgramW6432", "C:\\PROGRAM FILES\\COMMON FILES", false, k64},
    {"COMPUTERNAME", nullptr, false, nullptr},
    {"ComSpec", "C:\\WINDOWS\\SYSTEM32\\CMD.EXE", false, nullptr},
    {"DriverData", "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\DRIVERDATA", false, nullptr},
    {"NUMBER_OF_PROCESSORS", nullptr, false, nullptr},
    {"OS", nullptr, false, nullptr},
    {"Path", nullptr, false, nullptr},
    {"PATHEXT", nullptr, false, nullptr},
    {"PROCESSOR_ARCHITECTURE", nullptr, false, nullptr},
    {"PROCESSOR_IDENTIFIER", nullptr, false, nullptr},
    {"PROCESSOR_LEVEL", nullptr, false, nullptr},
    {"PROCESSOR_REVISION", nullptr, false, nullptr},
    {"ProgramData", "C:\\PROGRAMDATA", false, nullptr},
    {"ProgramFiles", "C:\\PROGRAM FILES", false, nullptr},
    {"ProgramFiles(Arm)", "C:\\PROGRAM FILES (ARM)", false, kArm},
    {"ProgramFiles(x86)", "C:\\PROGRAM FILES (X86)", false, k64},
    {"ProgramW6432", "C:\\PROGRAM FILES", false, k64},
    {"PSModulePath", nullptr, false, nullptr},
    {"PUBLIC", "C:\\USERS\\PUBLIC", false, nullptr},
    {"SystemDrive", "C:", false, nullptr},
    {"SystemRoot", "C:\\WINDOWS", false, nullptr},
    {"windir", "C:\\WINDOWS", false, nullptr},
    // The user's, set at logon from the profile.
    {"APPDATA", "C:\\USERS\\USER\\APPDATA\\ROAMING", true, nullptr},
    {"HOMEDRIVE", "C:", true, nullptr},
    {"HOMEPATH", "\\USERS\\USER", true, nullptr},
    {"LOCALAPPDATA", "C:\\USERS\\USER\\APPDATA\\LOCAL", true, nullptr},
    {"LOGONSERVER", nullptr, true, nullptr},
    {"TEMP", "C:\\USERS\\USER\\APPDATA\\LOCAL\\TEMP", true, nullptr},
    {"TMP", "C:\\USERS\\USER\\APPDATA\\LOCAL\\TEMP", true, nullptr},
    {"USERDOMAIN", nullptr, true, nullptr},
    {"USERDOMAIN_ROAMINGPROFILE", nullptr, true, nullptr},
    {"USERNAME", "USER", true, nullptr},
    {"USERPROFILE", "C:\\USERS\\USER", true, nullptr},
};

bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Calls visit(start, end, name) for every %NAME% in text (start at the first
// sign, end after the second).
template <class Visit>
void EachVariable(const std::string& text, Visit visit) {
  size_t at = 0;
  while (true) {
    const size_t open = text.find('%', at);
    if (open == std::string::npos) return;
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) return;
    if (close > open + 1) visit(open, close + 1, text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
}

}  // namespace

const WindowsVariable* FindWindowsVariable(const std::string& name) {
  for (const WindowsVariable& v : kVariables)
    if (SameName(name, v.Name)) return &v;
  return nullptr;
}

std::vector<std::string> VariablesIn(const std::string& text) {
  std::vector<std::string> names;
  EachVariable(text, [&](size_t, size_t, const std::string& name) { names.push_back(name); });
  return names;
}

std::string ExpandTypically(const std::string& text) {
  std::string out;
  size_t copied = 0;
  EachVariable(text, [&](size_t start, size_t end, const std::string& name) {
    const WindowsVariable* v = FindWindowsVariable(name);
    if (!v || !v->Value) return;
    out += text.substr(copied, start - copied) + v->Value;
    copied = end;
  });
  return out + text.substr(copied);
}
