// How Windows compares names, reads a path and tells a program: what pack
// needs besides the name rule (archive/name_rule.h).
#ifndef QLM_CLI_WINDOWS_NAME_H
#define QLM_CLI_WINDOWS_NAME_H

#include <stddef.h>

#include <string>

// A unit as NTFS compares names: its simple uppercase mapping when that
// lies in the Basic Multilingual Plane (from the Unicode data the build
// reads), else the unit itself. Surrogates stay as they are, so characters
// beyond U+FFFF compare exactly; so do those whose uppercase is longer than
// one character (ß is not "SS") and those with no mapping of their own.
char16_t UpcaseUnit(char16_t unit);

// The key under which two names (UTF-16) collide on NTFS: every unit
// upcased. Windows folds nothing else: no normalisation, no full case
// folding.
std::u16string UpcaseName(const std::u16string& name);

// The longest component Windows creates, in UTF-16 units.
const size_t kMaxComponentUnits = 255;
// The longest path below the installation root that pack stores, in UTF-16
// units: the 32,767 of a long Windows path less room for the root itself
// (MAX_PATH, 260 units, as an install directory or temporary folder is
// typically far shorter).
const size_t kMaxStoredPathUnits = 32767 - 260;
// MAX_PATH: from this many units on, Windows without long path support
// cannot start a program.
const size_t kMaxPathUnits = 260;

// True for a path Windows reads as absolute: a drive letter, a colon and a
// separator ("C:\Apps"), or two separators before a name ("\\server\share").
bool IsAbsoluteWindowsPath(const std::string& path);

// True when Windows starts the file name as a program: it ends in .exe, .com,
// .bat or .cmd, in any case.
bool IsLaunchableName(const std::string& name);

#endif
