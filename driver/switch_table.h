// The installer's switches in one table: every spelling of each, matched
// without regard to case. The stub's reading of its command line and the
// arguments it passes on to the program both ask it. Portable: tested
// natively.
#ifndef QLM_DRIVER_SWITCH_TABLE_H
#define QLM_DRIVER_SWITCH_TABLE_H

#include <stdint.h>

enum SwitchKind : uint8_t {
  kNotSwitch = 0,    // a word that does not start with '/': an argument
  kSwitchSilent,     // /S, /SILENT, /VERYSILENT
  kSwitchUsage,      // /?
  kSwitchLog,        // /LOG=<file>
  kSwitchDirectory,  // /D=<dir>, /DIR=<dir>: the rest of the line
  kSwitchUnknown,    // any other word that starts with '/'
};

// What the word of n UTF-16 units is. For a switch with a value (/LOG=,
// /D=, /DIR=) *valueAt receives the index where the value starts, just
// after the '='; it is left alone otherwise.
SwitchKind MatchSwitch(const char16_t* word, int32_t n, int32_t* valueAt);

// Whether the 0-terminated text starts with a directory switch (/D= or
// /DIR=, any case); *valueAt receives the index of the directory. The
// directory switch takes the rest of the line, so it is recognised where
// a word starts, before the line is cut into words.
bool StartsDirectorySwitch(const char16_t* text, int32_t* valueAt);

#endif
