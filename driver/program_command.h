// The command line that starts the program to run, in UTF-16 for
// CreateProcessW: the program's path in quotes, the stored arguments as
// given, and in temporary mode the installer's own arguments that are not
// its switches, each quoted so that the program's C runtime (or
// CommandLineToArgvW) reads back exactly the argument the installer was
// given. Portable: tested natively.
#ifndef QLM_DRIVER_PROGRAM_COMMAND_H
#define QLM_DRIVER_PROGRAM_COMMAND_H

#include <stdint.h>

#include "support/kv_wide_string.h"

// The n units of arg as one word of a command line: unchanged when there
// are some and none is a blank (space, tab, line feed, vertical tab) or a
// quote; else in quotes, each quote preceded by a backslash and every run
// of backslashes before a quote or before the closing quote doubled.
// Writes the units to out unless it is null; returns their count (at most
// 2n + 2).
int32_t QuoteArgument(const char16_t* arg, int32_t n, char16_t* out);

// Replaces line with: the program in quotes, then a space and the stored
// arguments as they are (none when null or empty), then for each argument
// of installerArguments that is passed on a space and the argument quoted
// by QuoteArgument. program is 0-terminated and holds no quote (Windows
// names cannot). installerArguments is the installer's command line after
// its own name (SkipProgramName, driver/command_line.h), null when nothing
// is passed on (normal mode); it is read
// by the C runtime's rules: words end at a blank outside quotes; 2n
// backslashes and a quote give n backslashes and the quote opens or closes
// a quoted part, 2n + 1 backslashes and a quote give n backslashes and a
// quote; inside quotes two quotes give one; other backslashes are kept.
// The installer's switches (/S, /SILENT, /VERYSILENT, /?, /LOG=...) are
// left out, and a directory switch (/D=, /DIR=) ends what is passed on, as
// it takes the rest of the line; every other word, an unknown switch too,
// is passed on. Raises KV_Exception code 2 when memory runs out.
void BuildProgramCommand(const char16_t* program, const char16_t* arguments,
                         const char16_t* installerArguments, KV_WideString& line);

#endif
