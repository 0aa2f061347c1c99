// The environment variables a Windows system defines by default, for the
// %VARIABLES% of an install directory: which exist (pack warns about the
// others), and what the ones naming folders hold on a typical system (the
// rule of --elevation auto).
#ifndef QLM_CLI_WINDOWS_VARIABLES_H
#define QLM_CLI_WINDOWS_VARIABLES_H

#include <string>
#include <vector>

struct WindowsVariable {
  const char* Name;   // as Windows spells it
  const char* Value;  // upper case, drive C:, user USER; null when it names no folder
  bool PerUser;       // set from the user's profile, not the system's environment
  const char* Only;   // null, or the only systems that define it
};

// The variable of that name (any case), or null when Windows does not define
// it by default.
const WindowsVariable* FindWindowsVariable(const std::string& name);

// Every %NAME% in text with a name between the signs, the signs paired left
// to right.
std::vector<std::string> VariablesIn(const std::string& text);

// text with every variable the table knows a folder for replaced by it;
// the others stay as written.
std::string ExpandTypically(const std::string& text);

#endif
