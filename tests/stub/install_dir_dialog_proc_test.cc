// InstallDirDialogProc on a dialog built in memory with the same controls,
// driven by messages instead of keys: the texts it fills in, what OK stores
// in TargetDir for paths that exist, OK on an empty field, Cancel, and the
// end of the dialog when TargetDir cannot be stored.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/resource.h"
#include "driver/run_state.h"
#include "driver/setup_dialogs.h"
#include "support/kv_memory.h"
#include "support/kv_string.h"

namespace {

// A classic dialog template with the explanatory text and the edit field.
class DialogTemplate {
 public:
  DialogTemplate() {
    Dword(WS_POPUP | WS_CAPTION);
    Dword(0);
    words_.push_back(2);  // controls
    Rect(0, 0, 214, 84);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // standard class
    words_.push_back(0);  // no title
    Control(IDC_SETUP_TEXT, 0x0082, WS_CHILD | WS_VISIBLE, 11, 5, 193, 31);
    Control(IDC_INSTALL_PATH, 0x0081, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
            47, 38, 157, 14);
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void Rect(short x, short y, short cx, short cy) {
    for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
  }
  void Control(WORD id, WORD classAtom, DWORD style, short x, short y, short cx, short cy) {
    if (words_.size() % 2) words_.push_back(0);  // items start on a DWORD
    Dword(style);
    Dword(0);
    Rect(x, y, cx, cy);
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(classAtom);
    words_.push_back(0);  // no text
    words_.push_back(0);  // no creation data
  }
  std::vector<WORD> words_;
};

// What one run of the dialog does and saw.
struct Script {
  const char* typed = nullptr;  // put into the edit field before OK; null: no OK
  bool failAllocations = false;
  std::string setupText, initialPath;
  INT_PTR okResult = -1;
};
Script* script = nullptr;

int FailEverything(size_t) { return 1; }

// Lets the real procedure initialise the dialog, then presses OK once if the
// script types something (and Cancel when the dialog is still open), from
// the dialog's own message loop. No path typed here ever leads to the
// question box, which would wait for a user.
INT_PTR CALLBACK Driver(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    PostMessageA(dialog, WM_APP, 0, 0);
    return InstallDirDialogProc(dialog, message, wParam, lParam);
  }
  if (message != WM_APP) return InstallDirDialogProc(dialog, message, wParam, lParam);
  char text[4096];
  GetDlgItemTextA(dialog, IDC_SETUP_TEXT, text, sizeof text);
  script->setupText = text;
  GetDlgItemTextA(dialog, IDC_INSTALL_PATH, text, sizeof text);
  script->initialPath = text;
  if (script->typed) {
    SetDlgItemTextA(dialog, IDC_INSTALL_PATH, script->typed);
    if (script->failAllocations) KV_AllocShouldFail = FailEverything;
    script->okResult = InstallDirDialogProc(dialog, WM_COMMAND, IDOK, 0);
    KV_AllocShouldFail = nullptr;
  }
  if (script->okResult != TRUE) InstallDirDialogProc(dialog, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}

INT_PTR RunDialog(Script& s) {
  script = &s;
  DialogTemplate dialogTemplate;
  RunState run(GetModuleHandleA(NULL));
  return DialogBoxIndirectParamA(GetModuleHandleA(NULL), dialogTemplate.Get(), NULL, Driver,
                                 reinterpret_cast<LPARAM>(&run));
}

class InstallDirDialogProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    dir_ = std::string(temp) + "qlm-dialog-proc-test";
    CreateDirectoryA(dir_.c_str(), NULL);
    file_ = dir_ + "\\a-file.txt";
    HANDLE h = CreateFileA(file_.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    CloseHandle(h);
    ProductName = "Demo Product";
    DefaultInstallDir = "C:\\Program Files\\Demo";
    TargetDir = "untouched";
  }
  void TearDown() override {
    DeleteFileA(file_.c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  std::string dir_, file_;
};

TEST_F(InstallDirDialogProcTest, FillsTheTextAndTheField) {
  Script s;
  RunDialog(s);
  EXPECT_EQ(s.setupText,
            "Setup will install Demo Product to the following directory, which will be created "
            "if necessary.");
  EXPECT_EQ(s.initialPath, "C:\\Program Files\\Demo");
}

TEST_F(InstallDirDialogProcTest, EmptyNamesAndAnOverlongName) {
  ProductName.Clear();
  DefaultInstallDir.Clear();
  Script empty;
  RunDialog(empty);
  EXPECT_EQ(empty.setupText,
            "Setup will install  to the following directory, which will be created if necessary.");
  EXPECT_EQ(empty.initialPath, "");

  // wsprintfA writes at most 1024 bytes, the terminator included.
  ProductName = std::string(3000, 'n').c_str();
  Script longName;
  RunDialog(longName);
  EXPECT_EQ(longName.setupText, "Setup will install " + std::string(1023 - 19, 'n'));
}

TEST_F(InstallDirDialogProcTest, OkOnAnExistingPathStoresItWithOneMoreBackslash) {
  const std::string withSlash = dir_ + "\\";
  const struct {
    std::string typed, target;
  } cases[] = {
      {dir_, dir_ + "\\"},
      {withSlash, dir_ + "\\\\"},
      {file_, file_ + "\\"},  // an existing file counts as existing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Script s;
    s.typed = c.typed.c_str();
    EXPECT_EQ(RunDialog(s), kInstallDirOk);
    EXPECT_EQ(s.okResult, TRUE);
    EXPECT_STREQ(TargetDir.Text(), c.target.c_str());
  }
}

TEST_F(InstallDirDialogProcTest, OkOnAnEmptyFieldStaysAndCancelLeavesTargetDir) {
  Script s;
  s.typed = "";
  EXPECT_EQ(RunDialog(s), kInstallDirCancel);
  EXPECT_EQ(s.okResult, FALSE);
  EXPECT_STREQ(TargetDir.Text(), "untouched");
}

TEST_F(InstallDirDialogProcTest, TargetDirThatCannotBeStoredEndsTheDialog) {
  Script s;
  s.typed = dir_.c_str();
  s.failAllocations = true;
  EXPECT_EQ(RunDialog(s), kInstallDirStoreFailed);
  EXPECT_EQ(s.okResult, TRUE);
}

}  // namespace
