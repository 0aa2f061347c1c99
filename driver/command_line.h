// The installer's command-line switches: /S, /D=<dir>, /LOG=<file>, /? and
// the other spellings of the switch table (driver/switch_table.h).
#ifndef QLM_DRIVER_COMMAND_LINE_H
#define QLM_DRIVER_COMMAND_LINE_H

#include "support/kv_string.h"

// The failure of a silent normal-mode run given an unknown switch; the log
// line names the switch after it. Never shown: only silent runs raise it.
extern const char kUnknownSwitch[];  // "Unknown switch: "

struct InstallerSwitches {
  InstallerSwitches() : Silent(false), Usage(false) {}
  bool Silent;          // /S: no window, no box; the exit value is the report
  bool Usage;           // /?: show the usage instead of installing
  KV_String TargetDir;  // /D=: the rest of the line, in UTF-8; empty when not given
  KV_String LogPath;    // /LOG=: in UTF-8; empty when not given
  KV_String UnknownSwitch;  // the first other word starting with '/', in UTF-8
};

// Reads the command line after the program's name. Words are separated by
// spaces and tabs; double quotes group spaces into a word and are dropped.
// Switches are matched without regard to case (/SILENT and /VERYSILENT
// act as /S, /DIR= as /D=); the first unknown switch is kept, anything else
// is ignored. "/D=" is the last switch: everything after it up to the end of the line
// is the directory, spaces included, with trailing spaces removed, and one
// pair of quotes around it (/D="C:\a b") or around the whole switch
// ("/D=C:\a b", as programs that quote arguments pass it). The line is
// UTF-16 as the system holds it (GetCommandLineW), so a directory in any
// script comes through whole; the values are kept in UTF-8. A null line
// reads as an empty one. Throws code 2 when memory runs out.
void ParseSwitches(const char16_t* line, InstallerSwitches& out);

// The switches of a whole command line (GetCommandLineW's form), as the C
// runtime hands them to WinMain: what follows the program's name (up to
// its closing quote when it starts with one, else up to the first space or
// control character) and the spaces and control characters after it. Null
// for a null line.
const char16_t* SkipProgramName(const char16_t* line);

#endif
