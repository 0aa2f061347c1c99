// The install-location dialog.
#include "driver/setup_dialogs.h"

#include "driver/run_state.h"
#include "driver/resource.h"
#include "support/fs_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"

namespace {

const char kSetupTextFormat[] =
    "Setup will install %s to the following directory, which will be created if necessary.";
const char kCreateQuestionFormat[] = "Path: %s\r\ndoesn't exist. Do you wish to create it?";
const char kSetupCaption[] = "Quillmar Setup";
const char kDialogMissingText[] = "The setup dialog could not be shown.";

enum { kMessageBufferSize = 2048, kPathBufferSize = 512 };

const char* TextOrEmpty(const KV_String& text) { return text.Text() ? text.Text() : ""; }

void OnInitDialog(HWND window) {
  char message[kMessageBufferSize];
  wsprintfA(message, kSetupTextFormat, TextOrEmpty(ProductName));
  SetDlgItemTextA(window, IDC_SETUP_TEXT, message);
  SetDlgItemTextA(window, IDC_INSTALL_PATH, TextOrEmpty(DefaultInstallDir));
}

// Asks before creating a missing path and creates it with its parents.
// Returns true when the path now exists; a refusal or a failure (already
// shown to the user) returns false and leaves the dialog open.
bool ConfirmAndCreate(HWND window, const char* path) {
  try {
    char message[kMessageBufferSize];
    wsprintfA(message, kCreateQuestionFormat, path);
    if (MessageBoxA(window, message, kSetupCaption, MB_YESNO) != IDYES) return false;
    if (!CreateDirectoryPath(path)) RaiseFileError(path, KV_FileErrCreateDir);
    return true;
  } catch (KV_Exception error) {
    error.ShowMessage();
    return false;
  }
}

INT_PTR OnOk(HWND window) {
  char path[kPathBufferSize];
  if (GetDlgItemTextA(window, IDC_INSTALL_PATH, path, kPathBufferSize) == 0) return FALSE;
  if (!PathExists(path) && !ConfirmAndCreate(window, path)) return FALSE;
  try {
    TargetDir = path;
    TargetDir += "\\";
  } catch (KV_Exception) {
    EndDialog(window, kInstallDirStoreFailed);
    return TRUE;
  }
  EndDialog(window, kInstallDirOk);
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK InstallDirDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    OnInitDialog(window);
    return FALSE;  // leave the keyboard focus alone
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

void RunInstallDirDialog(HINSTANCE instance) {
  INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_INSTALL_DIR), nullptr,
                                   InstallDirDialogProc, 0);
  switch (result) {
    case kInstallDirOk:
      return;
    case kInstallDirCancel:
      throw KV_Exception(KV_ErrCancel, 0);
    case kInstallDirStoreFailed:
      throw KV_Exception(KV_ErrMemory, 0);
    default:
      // -1 or 0: the dialog never ran, so TargetDir is not a choice the user
      // made; going on would extract relative to the current directory.
      throw KV_Exception(kDialogMissingText);
  }
}
