// What an installer packed with an uninstaller does after its files are all
// in place (normal mode): the uninstaller and its install record, the
// product's entry in the system's list of installed programs, and, over an
// earlier install of the same product, the removal of what the new version
// dropped.
#ifndef QLM_DRIVER_APP_INSTALL_H
#define QLM_DRIVER_APP_INSTALL_H

struct RunState;

// With the table's files, before anything is written: the uninstaller
// (which the run replaces) must be free too (CheckFilesFree).
void CheckUninstallerFree(RunState& run);

// After ExtractArchive in normal mode, when run.Options names an
// uninstaller: reads the record of an earlier uninstaller of that name in
// the root (of the same product), writes the uninstaller (this program's
// image without the archive, then the new record), registers the product
// under the Uninstall key of its scope, then removes what the earlier
// record lists and the new version lacks (files still as installed,
// directories once empty). A failure to write the uninstaller or the
// registration raises a file error (exit value 3) with neither left
// behind; what the removal cannot remove stays. Nothing without an
// uninstaller.
void FinishApplicationInstall(RunState& run);

#endif
