// The execution level written into an installer's manifest: pack's
// --elevation user|admin|auto, and the rule behind auto.
#ifndef QLM_CLI_ELEVATION_H
#define QLM_CLI_ELEVATION_H

#include <string>

// The manifest level for an --elevation choice: "user" gives "asInvoker",
// "admin" "requireAdministrator"; "auto" gives requireAdministrator for a
// normal-mode installer whose proposed directory lies under a protected
// folder, else asInvoker. Throws UsageError for any other choice.
std::string ExecutionLevelFor(const std::string& choice, const std::string& installDir,
                              bool temporary);

// True when a Windows path (as --install-dir gives it, variables not yet
// expanded) lies under the Windows folder or a Program Files folder, where
// only an administrator may create directories: "<drive>:\Windows",
// "<drive>:\Program Files", "Program Files (x86)" and "Program Files (Arm)",
// on any drive, also by an 8.3 short name ("PROGRA~1"). Every variable that
// Windows defines by default for a folder is read as what it holds on a
// typical system (%ProgramFiles%, %SystemRoot%, %ProgramData%,
// %HOMEDRIVE%, %USERPROFILE%...; see windows_variables.h). Case does not
// matter; '/' counts as '\', repeated separators, "." and the trailing dots
// and spaces of a name are dropped, ".." climbs (never above the root), and
// the prefixes "\\?\" and "\\.\" are read through. A relative path, a
// UNC path, another folder or another variable is not protected.
bool IsUnderProtectedFolder(const std::string& path);

#endif
