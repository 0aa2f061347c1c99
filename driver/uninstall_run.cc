// The uninstaller: confirmation, removal by the record, registration gone,
// and the removal of its own file by a copy once it has ended.
#include "driver/uninstall_run.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "archive/install_options.h"
#include "driver/record_file.h"
#include "driver/replace_check.h"
#include "driver/run_state.h"
#include "driver/shortcuts.h"
#include "driver/uninstall_entry.h"
#include "support/fs_helpers.h"
#include "support/kv_exception.h"
#include "support/wide_path.h"
#include "support/window_caption.h"

namespace {

const char kDamagedText[] = "The uninstall information is damaged, so nothing was removed:\n";
const char kConfirmText[] = "Remove %s and all of its files?";
const char kDoneText[] = "%s was removed.";
const char kTempPrefix[] = "QLM";
// The switch the uninstaller starts its copy with: "/QLM-REMOVE=<handle>
// <0|1><path>", the handle an inheritable one of the uninstaller's process.
const char kRemoveSwitch[] = "/QLM-REMOVE=";
enum { kExitWaitMs = 60000, kDeleteAttempts = 50, kDeletePauseMs = 100, kCopyAttempts = 100 };

// A box (none with /S) and the log's line; returns exitValue.
int Report(RunState& run, const char* text, int exitValue, unsigned caption, UINT style) {
  run.Log.Line(exitValue ? "error" : "done", text);
  if (!run.Switches.Silent) CaptionedMessageBox(NULL, text, caption, style);
  return exitValue;
}

// text with its one "%s" replaced by the product.
void Say(KV_String& out, const char* text, const KV_String& product) {
  const char* mark = text;
  while (mark[0] != '%') ++mark;
  out.Assign(text, static_cast<int32_t>(mark - text));
  out += product;
  out += mark + 2;
}

// A copy of the uninstaller in the temporary directory, started with the
// switch, deletes the uninstaller once this process has ended (a running
// program's file cannot be deleted) and then the install directory when
// the record lists it and it is empty.
void StartRemoval(const KV_String& ownPath, bool removeRoot) {
  // "QLM<n>.exe" where no file is yet: copies of earlier runs wait there
  // for the next restart.
  KV_String copy;
  const WidePath own(ownPath.Text());
  for (int attempt = 0;; ++attempt) {
    char* name = MakeUniqueTempName(NULL, kTempPrefix);
    if (!name || attempt == kCopyAttempts) return free(name);
    copy = name;
    free(name);
    copy += ".exe";
    if (CopyFileW(own, WidePath(copy.Text()), TRUE)) break;
  }
  // The process's pseudo-handle, what GetCurrentProcess returns (one import
  // less).
  const HANDLE current = reinterpret_cast<HANDLE>(-1);
  HANDLE self;
  if (!DuplicateHandle(current, current, current, &self,
                       SYNCHRONIZE, TRUE, 0))
    return;
  char number[32];
  wsprintfA(number, "x %s%lu %c", kRemoveSwitch, static_cast<unsigned long>(
                                                      reinterpret_cast<uintptr_t>(self)),
            removeRoot ? '1' : '0');
  KV_String line = number;
  line += ownPath;
  const WideText units(line.Text());
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (CreateProcessW(WidePath(copy.Text()), const_cast<wchar_t*>(units.Units()), NULL, NULL, TRUE, 0, NULL, NULL,
                     &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

int RunUninstaller(RunState& run, const KV_String& ownPath) {
  InstallRecord record;
  const char* problem = ReadRecordOf(run.OwnFile.Handle(), run.OwnFile.Size(), record);
  KV_String text;
  if (problem) {
    text = kDamagedText;
    text += problem;
    return Report(run, text.Text(), kUninstallDamaged, QLM_ERROR_CAPTION_ID, MB_ICONERROR);
  }
  int32_t n = ownPath.Length();
  while (n > 0 && ownPath.Text()[n - 1] != '\\') --n;
  run.ExtractionRoot = ownPath.Left(n);
  Say(text, kConfirmText, record.ProductId);
  if (!run.Switches.Silent &&
      CaptionedMessageBox(NULL, text.Text(), QLM_SETUP_CAPTION_ID, MB_YESNO | MB_ICONQUESTION) !=
          IDYES)
    RaiseError(KV_ErrCancel);
  DiskFiles disk(run.ExtractionRoot);
  KV_StringList files, directories;
  FilesToRemove(record, disk, files);
  CheckFilesFree(run, files);
  const int exitValue = RemoveListedFiles(run, files, true) ? kUninstallDone : kUninstallFileError;
  RemoveShortcuts(record.Shortcuts, record.Scope);
  text = kUninstallKeyPath;
  text += record.ProductId;
  RegDeleteKeyW(record.Scope == kScopeMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                WideText(text.Text()));
  DirectoriesDeepestFirst(record.Directories, directories);
  RemoveListedDirectories(run, directories);
  bool rootListed = false;
  for (int32_t i = 0; i < directories.Count && !rootListed; ++i)
    rootListed = directories.At(i).Length() == 0;
  StartRemoval(ownPath, rootListed);
  Say(text, kDoneText, record.ProductId);
  return Report(run, text.Text(), exitValue, QLM_SETUP_CAPTION_ID, MB_ICONINFORMATION);
}

void RemoveUninstallerIfAsked(const char16_t* switches) {
  const wchar_t* p = reinterpret_cast<const wchar_t*>(switches);
  if (!p) return;
  for (const char* s = kRemoveSwitch; *s; ++s, ++p)
    if (*p != static_cast<wchar_t>(*s)) return;
  unsigned long handle = 0;
  while (*p >= L'0' && *p <= L'9') handle = handle * 10 + static_cast<unsigned long>(*p++ - L'0');
  if (*p == L' ') ++p;
  const bool removeRoot = *p == L'1';
  if (*p) ++p;
  WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)), kExitWaitMs);
  KV_String path;
  AssignUtf8(path, p);
  // The switch reaches any installer's command line: it deletes nothing but
  // a file that ends in an install record, an uninstaller.
  InstallRecord record;
  const char* problem = ReadRecordAt(path.Text(), record);
  if (problem == kNoRecord) ExitProcess(0);
  for (int attempt = 0; attempt < kDeleteAttempts && !DeleteFileW(WidePath(path.Text())); ++attempt)
    Sleep(kDeletePauseMs);
  int32_t n = path.Length();
  while (n > 0 && path.Text()[n - 1] != '\\') --n;
  if (removeRoot && n > 0) RemoveEmptyDirectory(path.Left(n - 1).Text());
  wchar_t own[MAX_PATH];
  const DWORD length = GetModuleFileNameW(NULL, own, MAX_PATH);
  if (length > 0 && length < MAX_PATH) MoveFileExW(own, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
  ExitProcess(0);
}
