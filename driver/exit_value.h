// The installer's exit values, and the one place that maps a failure to one.
#ifndef QLM_DRIVER_EXIT_VALUE_H
#define QLM_DRIVER_EXIT_VALUE_H

class KV_Exception;

enum InstallerExitValue {
  kExitSuccess = 0,       // files written, program started if any
  kExitCancelled = 1,     // Cancel in the install dialog
  kExitDamaged = 2,       // the integrity message: a damaged or malformed installer
  kExitFileError = 3,     // a directory or file could not be created or written,
                          // or the target directory was refused
  kExitLaunchFailed = 4,  // the program to run could not be started
  kExitOtherFailure = 5,  // anything else: memory, a bad index, no dialog
  kExitUsage = 6,         // a silent normal-mode run given a switch it does not know
};

// The exit value for a failure that ended the run.
int ExitValueOf(const KV_Exception& failure);

#endif
