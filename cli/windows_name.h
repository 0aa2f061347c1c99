// How Windows compares names, reads a path and tells a program: what pack
// needs besides the name rule (archive/name_rule.h).
#ifndef QLM_CLI_WINDOWS_NAME_H
#define QLM_CLI_WINDOWS_NAME_H

#include <string>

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
