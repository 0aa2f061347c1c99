// The install-location dialog.
#include "driver/setup_dialogs.h"

#include "driver/digest_check.h"
#include "driver/install_target.h"
#include "driver/resource.h"
#include "driver/run_state.h"
#include "support/fs_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_memory.h"
#include "support/kv_string.h"
#include "support/utf8_text.h"
#include "support/wide_path.h"
#include "support/window_caption.h"

namespace {

const char kSetupTextFormat[] =
    "Setup will install %s to the following directory, which will be created if necessary.";
const char kCreateQuestionFormat[] = "Path: %s\r\ndoesn't exist. Do you wish to create it?";
const char kDialogMissingText[] = "The setup dialog could not be shown.";

enum { kMessageBufferSize = 2048 };
// How often the open dialog looks at the digest check.
enum { kDigestTimer = 1, kDigestPollMs = 50 };

// The run the open dialog chooses for (one dialog at a time).
RunState* gDialogRun = NULL;

const char* TextOrEmpty(const KV_String& text) { return text.Text() ? text.Text() : ""; }

void OnInitDialog(HWND window, LPARAM run) {
  gDialogRun = reinterpret_cast<RunState*>(run);
  if (!DigestCheckEnded()) SetTimer(window, kDigestTimer, kDigestPollMs, NULL);
  char message[kMessageBufferSize];
  wsprintfA(message, kSetupTextFormat, TextOrEmpty(ProductName));
  SetDlgItemTextW(window, IDC_SETUP_TEXT, WideText(message));
  SetDlgItemTextW(window, IDC_INSTALL_PATH, WideText(DefaultInstallDir.Text()));
}

// Asks before creating a missing path and creates it with its parents,
// which become the run's. Returns true when the path now exists; a refusal
// or a failure (already shown to the user, nothing of it left on disk)
// returns false and leaves the dialog open.
bool ConfirmAndCreate(HWND window, const char* path) {
  char message[kMessageBufferSize];
  wsprintfA(message, kCreateQuestionFormat, path);
  if (CaptionedMessageBox(window, message, QLM_SETUP_CAPTION_ID, MB_YESNO) != IDYES) return false;
  if (CreateDirectoryPath(path, &gDialogRun->MadeDirectories)) return true;
  FileError(path, KV_FileErrCreateDir).ShowMessage();
  return false;
}

// A path that fails the target checks (an undefined variable, too little
// free space) is refused with a box before anything is made; the dialog
// stays open for another one.
bool PassesTargetChecks(const char* path) {
  const char* refusal = TargetRefusal(path, gDialogRun->ContentBytes);
  if (refusal) KV_Exception(refusal).ShowMessage();
  return !refusal;
}

// The check has ended: a mismatch ends the dialog.
void OnDigestTimer(HWND window) {
  if (!DigestCheckEnded()) return;
  KillTimer(window, kDigestTimer);
  if (!WaitForDigest()) EndDialog(window, kInstallDirDamaged);
}

// Reads the field into units (room for length units and a 0) and its UTF-8
// form into path (room for 3 * length + 2 bytes), then stores the path plus
// one backslash as the choice once it passed the checks and exists.
INT_PTR ChoosePath(HWND window, HWND field, wchar_t* units, int length, char* path) {
  const int n = GetWindowTextW(field, units, length + 1);
  if (n <= 0) return FALSE;
  const int32_t bytes = Utf16ToUtf8(reinterpret_cast<const char16_t*>(units), n, path);
  path[bytes] = 0;
  if (!PassesTargetChecks(path)) return FALSE;
  if (!PathExists(path) && !ConfirmAndCreate(window, path)) return FALSE;
  path[bytes] = '\\';
  path[bytes + 1] = 0;
  EndDialog(window, TargetDir.TryAssign(path) ? kInstallDirOk : kInstallDirStoreFailed);
  return TRUE;
}

INT_PTR OnOk(HWND window) {
  // Nothing, not even the target directory, is made for a damaged installer.
  if (!WaitForDigest()) {
    EndDialog(window, kInstallDirDamaged);
    return TRUE;
  }
  // The field's whole text, however long. Nothing may be raised through
  // the system's dialog code: a choice that cannot be held or stored ends
  // the dialog, and its caller reports it.
  HWND field = GetDlgItem(window, IDC_INSTALL_PATH);
  const int length = GetWindowTextLengthW(field);
  if (length <= 0) return FALSE;
  wchar_t* units = static_cast<wchar_t*>(KV_Malloc((length + 1) * sizeof(wchar_t)));
  char* path = static_cast<char*>(KV_Malloc(length * 3 + 2));
  INT_PTR result = TRUE;
  if (units && path)
    result = ChoosePath(window, field, units, length, path);
  else
    EndDialog(window, kInstallDirStoreFailed);
  KV_Free(units);
  KV_Free(path);
  return result;
}

}  // namespace

INT_PTR CALLBACK InstallDirDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    OnInitDialog(window, lParam);
    return FALSE;  // leave the keyboard focus alone
  }
  if (message == WM_TIMER && wParam == kDigestTimer) {
    OnDigestTimer(window);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      return OnOk(window);
    case IDCANCEL:
      EndDialog(window, kInstallDirCancel);
      return TRUE;
    default:
      return FALSE;
  }
}

void RunInstallDirDialog(RunState& run) {
  if (DigestComesFirst()) RequireDigest();
  // A Unicode window, so that its caption (a title given to pack) and its
  // texts show in any script.
  INT_PTR result = DialogBoxParamW(run.Instance, MAKEINTRESOURCEW(IDD_INSTALL_DIR), nullptr,
                                   InstallDirDialogProc, reinterpret_cast<LPARAM>(&run));
  switch (result) {
    case kInstallDirOk:
      return;
    case kInstallDirCancel:
      RaiseError(KV_ErrCancel);
    case kInstallDirStoreFailed:
      RaiseError(KV_ErrMemory);
    case kInstallDirDamaged:
      RaiseMessage(kIntegrityMessage);
    default:
      // -1 or 0: the dialog never ran, so TargetDir is not a choice the user
      // made; going on would extract relative to the current directory.
      RaiseMessage(kDialogMissingText);
  }
}
