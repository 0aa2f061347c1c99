// The install-location dialog (template 104) and the driver's call that
// brings it up. The progress window is ProgressWindow's.
#ifndef QLM_DRIVER_SETUP_DIALOGS_H
#define QLM_DRIVER_SETUP_DIALOGS_H

#include <windows.h>

struct RunState;

// Dialog procedure of the install-location dialog; the RunState it chooses
// for comes as WM_INITDIALOG's lParam. WM_INITDIALOG fills the explanatory
// text with ProductName and the edit field with DefaultInstallDir. OK
// refuses a path that fails the target checks (install_target.h, for the
// run's ContentBytes) with a box, accepts an existing path at once, asks
// before creating a missing one (with every parent, recorded in the run's
// MadeDirectories; a failed creation leaves none of them) and stays open
// after a refusal or a failed creation; it stores the path plus one
// backslash in TargetDir and ends with 1. Cancel ends with 2. If TargetDir
// cannot be stored the dialog ends with kInstallDirStoreFailed. While the
// installer's digest is still being checked (digest_check.h), OK first
// waits for the check, and a mismatch, found then or while the dialog is
// open, ends the dialog with kInstallDirDamaged before anything is created.
INT_PTR CALLBACK InstallDirDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

enum : INT_PTR {
  kInstallDirOk = 1,
  kInstallDirCancel = 2,
  // Storing TargetDir ran out of memory; no exception may cross the
  // window manager's frames, so the driver raises it after the dialog ends.
  kInstallDirStoreFailed = 3,
  // The digest check found a mismatch.
  kInstallDirDamaged = 4,
};

// Runs the install-location dialog for run modally, without an owner.
// Returns with TargetDir set after OK; throws code 29 after Cancel, code 2
// when TargetDir could not be stored, the integrity failure for a damaged
// installer, and an error text when the dialog cannot be shown.
void RunInstallDirDialog(RunState& run);

#endif
