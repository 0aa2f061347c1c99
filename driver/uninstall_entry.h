// The product's entry in the system's list of installed programs: which
// Uninstall key it goes under, and the values written there. Portable, so it
// is tested natively; the stub writes the values as they are given here.
#ifndef QLM_DRIVER_UNINSTALL_ENTRY_H
#define QLM_DRIVER_UNINSTALL_ENTRY_H

#include <stdint.h>

#include "support/kv_string.h"

// What the entry is made of. Texts are UTF-8; Root is the install directory
// and ends in '\'.
struct EntryFacts {
  const char* ProductId;
  const char* ProductName;
  const char* ProductVersion;  // empty: no DisplayVersion
  const char* Publisher;       // empty: no Publisher
  const char* Root;
  const char* Uninstaller;     // its file name in Root
  const char* ProgramToRun;    // relative to Root; empty: none
  uint64_t InstalledBytes;     // every file written, the uninstaller included
  uint32_t Scope;              // kScopeUser or kScopeMachine, as packed
  bool Elevated;               // the installer runs with an administrator's token
};

// The string values in the order they are written; a value left empty is
// not written.
enum EntryValue {
  kDisplayName,
  kDisplayVersion,
  kPublisher,
  kDisplayIcon,
  kInstallLocation,
  kUninstallString,
  kQuietUninstallString,
  kEntryStringCount,
};

// Their registry names, indexed by EntryValue.
extern const char* const kEntryValueNames[kEntryStringCount];

// The key that holds every product's key, below HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE; ends in '\'.
extern const char kUninstallKeyPath[];

// The switch that the uninstaller takes for a silent run.
extern const char kSilentSwitch[];

struct UninstallEntry {
  bool Machine;           // under HKEY_LOCAL_MACHINE, else HKEY_CURRENT_USER
  KV_String Key;          // below the root: ...\CurrentVersion\Uninstall\<ProductId>
  KV_String Strings[kEntryStringCount];
  uint32_t EstimatedSize; // DWORD EstimatedSize: kilobytes, rounded up
};

// Fills entry from facts. The machine's key only for a per-machine product
// run elevated: a per-user product, or one run without the rights to write
// the machine's key, registers for the user. DisplayName is the product
// name (the product id when it has none); DisplayIcon the program to run,
// or the uninstaller (which carries the installer's icon) without one;
// InstallLocation the root without its trailing '\'; UninstallString the
// uninstaller's quoted path, QuietUninstallString the same and " /S".
void DescribeUninstallEntry(const EntryFacts& facts, UninstallEntry& entry);

#endif
