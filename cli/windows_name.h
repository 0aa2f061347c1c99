// The rules a file or directory name must follow for Windows to hold it,
// and how Windows reads a path and a program name.
#ifndef QLM_CLI_WINDOWS_NAME_H
#define QLM_CLI_WINDOWS_NAME_H

#include <string>

// Null when Windows can hold the single path component name (its bytes in the
// archive's code page); otherwise a short description of the problem. The
// archive's name rule (ComponentProblem: devices, trailing dots and spaces,
// "." and "..") comes first, then what pack refuses besides: control
// characters and <>:"|?*\ .
const char* WindowsNameProblem(const std::string& name);

// A key under which two names collide on a case-insensitive Windows file
// system (name in the Windows-1252 code page or ASCII).
std::string FoldCase1252(const std::string& name);

// True for a path Windows reads as absolute: a drive letter, a colon and a
// separator ("C:\Apps"), or two separators before a name ("\\server\share").
bool IsAbsoluteWindowsPath(const std::string& path);

// True when Windows starts the file name as a program: it ends in .exe, .com,
// .bat or .cmd, in any case.
bool IsLaunchableName(const std::string& name);

#endif
