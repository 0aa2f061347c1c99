// The uninstaller's run: the installer's own program, started from a file
// that ends in an install record instead of an archive.
#ifndef QLM_DRIVER_UNINSTALL_RUN_H
#define QLM_DRIVER_UNINSTALL_RUN_H

#include <stdint.h>

struct RunState;
class KV_String;

// The uninstaller's exit values, beside the installer's (exit_value.h).
enum UninstallerExitValue {
  kUninstallDone = 0,       // everything the record lists and nothing changed since is gone
  kUninstallCancelled = 1,  // No in the confirmation, or Cancel in a file-in-use box
  kUninstallDamaged = 2,    // the record is damaged: nothing was removed
  kUninstallFileError = 3,  // a file is in use (with /S: nothing removed), or a listed file
                            // could not be removed (the rest was)
};

// For an executable (open as run.OwnFile, at ownPath) that ends in an
// install record (CarriesInstallRecord): asks for confirmation (not with /S), removes the files the record
// lists that are still as installed (after the in-use check of
// replace_check.h), its shortcuts, the product's registration, the listed
// directories left empty (deepest first), and hands its own file (and the
// install directory, once empty) to a copy of itself in the temporary
// directory that deletes them after this process ends. Returns the exit
// value.
int RunUninstaller(RunState& run, const KV_String& ownPath);

// The copy's part: when the command line (after the program's name) is the
// switch the uninstaller gives its copy, waits for the uninstaller to end,
// deletes it and its directory (when asked and empty), schedules the copy
// itself for deletion at the next restart, and ends the process.
void RemoveUninstallerIfAsked(const char16_t* switches);

#endif
