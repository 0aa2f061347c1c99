// ExitValueOf: every failure of the run mapped to the installer's exit value.
#include "driver/exit_value.h"

#include "driver/command_line.h"
#include "driver/install_target.h"
#include "driver/launch_cleanup.h"
#include "support/kv_exception.h"

int ExitValueOf(const KV_Exception& failure) {
  if (failure.Code() == KV_ErrCancel) return kExitCancelled;
  // The fixed texts are thrown by address, and copies keep the address.
  const char* text = failure.MessageText();
  if (text == kIntegrityMessage) return kExitDamaged;
  if (failure.FileErrorCode() != 0 || IsTargetRefusal(text)) return kExitFileError;
  if (text == kCreateProcessFailed || IsLongProgramRefusal(text)) return kExitLaunchFailed;
  if (text == kUnknownSwitch) return kExitUsage;
  return kExitOtherFailure;
}
