// The installer's command-line switches: /S, /D=<dir>, /LOG=<file>, /?.
#ifndef QLM_DRIVER_COMMAND_LINE_H
#define QLM_DRIVER_COMMAND_LINE_H

#include "support/kv_string.h"

struct InstallerSwitches {
  InstallerSwitches() : Silent(false), Usage(false) {}
  bool Silent;          // /S: no window, no box; the exit value is the report
  bool Usage;           // /?: show the usage instead of installing
  KV_String TargetDir;  // /D=: the rest of the line; empty when not given
  KV_String LogPath;    // /LOG=: empty when not given
};

// Reads the command line after the program's name. Words are separated by
// spaces and tabs; double quotes group spaces into a word and are dropped.
// Switches are matched without regard to case; anything else is ignored.
// "/D=" is the last switch: everything after it up to the end of the line
// is the directory, spaces included, with trailing spaces removed, and one
// pair of quotes around it (/D="C:\a b") or around the whole switch
// ("/D=C:\a b", as programs that quote arguments pass it). A null line reads as an empty one. Throws
// code 2 when memory runs out.
void ParseSwitches(const char* line, InstallerSwitches& out);

#endif
