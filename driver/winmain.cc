// The stub's entry point and the frame of the extraction run. The stub is
// built without C++ exceptions: a failure raised anywhere ends the run there,
// through KV_Raise, reported once (a box, or with /S only the log), followed
// by the removal of everything the run made, and turned into the exit value;
// the system releases what the process held.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "driver/ansi_names.h"
#include "driver/digest_check.h"
#include "driver/exit_value.h"
#include "driver/file_extraction.h"
#include "driver/launch_cleanup.h"
#include "driver/record_file.h"
#include "driver/app_install.h"
#include "driver/replace_check.h"
#include "driver/uninstall_run.h"
#include "driver/run_state.h"
#include "support/kv_exception.h"
#include "support/wide_path.h"
#include "support/window_caption.h"

namespace {

const char kUsageText[] =
    "Usage: setup.exe [/S] [/LOG=file] [/D=dir]\n"
    "/S: no window; the exit value reports\n"
    "/D=dir: with /S, install there (must be last)\n"
    "Exit values: 0 done, 1 cancelled, 2 damaged, 3 file error, "
    "4 program not started, 5 other";
// The manifest resource naming common controls 6: id 3, which loaders leave
// to the program itself (id 1 makes the process context, and Wine also
// applies id 2 while it resolves a module's imports).
enum { kManifestControlsId = 3 };

// The stub imports only Known DLLs, which Windows always takes from the
// system directory whatever sits beside the installer; every later load is
// limited to that directory too (where the system offers the call).
void LimitDllSearchToSystem() {
  typedef BOOL(WINAPI * SetDirs)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  SetDirs set = kernel ? reinterpret_cast<SetDirs>(reinterpret_cast<void*>(
                             GetProcAddress(kernel, "SetDefaultDllDirectories")))
                       : NULL;
  if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Common controls 6 (the system's visual style) through the activation
// context of manifest resource 3. The process manifest does not name them:
// a directory "<installer>.local" beside the installer redirects the DLLs
// that an activation context resolves (and with the machine-wide
// DevOverrideEnable setting, a .local file does too), so the context is only
// activated when neither exists; without it the dialogs keep the classic
// controls. The assembly itself is looked for in the system's side-by-side
// store before the installer's folder, and Windows 7 to 11 always hold it.
void ActivateVisualStyles(HINSTANCE instance) {
  wchar_t path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  memcpy(path + n, L".local", sizeof L".local");
  if (FileAttributes(path) != INVALID_FILE_ATTRIBUTES) return;
  path[n] = 0;
  ACTCTXW request;
  memset(&request, 0, sizeof request);
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path;
  request.hModule = instance;
  request.lpResourceName = MAKEINTRESOURCEW(kManifestControlsId);
  HANDLE context = CreateActCtxW(&request);
  if (context == INVALID_HANDLE_VALUE) return;
  // Active on this thread, which makes every window, for the whole run.
  ULONG_PTR cookie;
  ActivateActCtx(context, &cookie);
}

// comctl32 is not imported, so that a planted copy beside the installer is
// never loaded: it comes by full path from the system directory (or, under
// the activation context, from the side-by-side store).
void InitCommonControlsFromSystem() {
  wchar_t path[MAX_PATH + 16];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  memcpy(path + n, L"\\comctl32.dll", sizeof L"\\comctl32.dll");
  HMODULE comctl = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!comctl) return;
  typedef void(WINAPI * InitFn)(void);
  InitFn init = reinterpret_cast<InitFn>(
      reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControls")));
  if (init) init();
}

// The executable's own path in UTF-8, however long.
void OwnPath(KV_String& path) {
  KV_WideString units;
  for (DWORD size = MAX_PATH;; size *= 2) {
    wchar_t* buffer = reinterpret_cast<wchar_t*>(units.PrepareBuffer(static_cast<int32_t>(size)));
    const DWORD n = GetModuleFileNameW(NULL, buffer, size);
    if (n < size || size >= 32768) return AssignUtf8(path, buffer, static_cast<int32_t>(n));
  }
}

// Opens the executable for the whole run (InstallerBytes refuses a file of
// 4 GiB or more), starts the check of its digest (which runs while the
// table is read and the dialog is up) and reads the header, which places
// the reader at the payload stream.
// Returns false, without a check, when the executable is an uninstaller.
bool RunSelfCheck(RunState& run, KV_String& path) {
  OwnPath(path);
  run.OwnFile.Open(path.Text());
  if (CarriesInstallRecord(run.OwnFile.Handle(), run.OwnFile.Size())) return false;
  run.Reader.Attach(run.OwnFile);
  run.Layout = run.Reader.TakeLayout();
  StartDigestCheck(run.OwnFile.Handle(), run.OwnFile.Size(), run.Layout);
  run.Reader.ReadHeader();
  return true;
}

// The proposed directory with its %VARIABLES% expanded (left as stored when
// it holds no '%' or cannot be expanded).
void ExpandInstallDir() {
  const char* stored = DefaultInstallDir.Text();
  if (!stored || !FindChar(stored, '%')) return;
  const WideText text(stored);
  DWORD n = ExpandEnvironmentStringsW(text, NULL, 0);
  if (n == 0) return;
  KV_WideString expanded;
  wchar_t* buffer = reinterpret_cast<wchar_t*>(expanded.PrepareBuffer(static_cast<int32_t>(n)));
  DWORD m = ExpandEnvironmentStringsW(text, buffer, n + 1);
  // A failure to store it ends the run, and the process with it.
  if (m != 0 && m <= n + 1) AssignUtf8(DefaultInstallDir, buffer);
}

// Names without the UTF-8 flag are judged as the ANSI file functions
// decoded them.
const AnsiNames kAnsiNames{};

// The texts of an archive without the UTF-8 flag, in UTF-8: the install
// directory, the product name, the program and the directory table.
void SettingsToUtf8(RunState& run, KV_StringList& stored) {
  AnsiToUtf8(DefaultInstallDir);
  AnsiToUtf8(ProductName);
  AnsiToUtf8(run.ProgramToRun);
  KV_String text;
  for (int32_t i = 0; i < stored.Count; ++i) {
    text = stored.TextAt(i);
    AnsiToUtf8(text);
    run.Directories.AddCopy(text.Text());
  }
}

// Reads the stream's settings and directory table, then checks the whole
// file table, so a malformed archive is refused before anything is written.
void RunSettings(RunState& run) {
  run.Reader.SetNameDecoder(kAnsiNames);
  KV_StringList stored;
  const bool utf8 = run.Reader.NamesAreUtf8();
  run.Reader.ReadSettings(DefaultInstallDir, ProductName, run.DataKey, run.ProgramToRun,
                          utf8 ? run.Directories : stored);
  if (!utf8) SettingsToUtf8(run, stored);
  ExpandInstallDir();
  StreamMask = run.Reader.Settings().StreamMask;
  StreamFlags = run.Reader.Settings().StreamFlags;
  run.Reader.ReadInstallOptions(run.DataKey, run.Options);
  TablePaths paths(run);
  run.ContentBytes = run.Reader.ValidateFileTable(run.DataKey, &paths);
}

// A silent normal-mode install given a switch it does not know stops before
// it makes anything: the deployment that passed it expects something this
// installer would not do. (Temporary mode passes such words on to its
// program; a run with a window ignores them, as it always did.)
void RefuseUnknownSwitch(const RunState& run) {
  if (run.Switches.Silent && run.Switches.UnknownSwitch.Length() > 0 &&
      !(StreamFlags & kFlagTemporary))
    RaiseMessage(kUnknownSwitch);
}

// /LOG= opens the log before anything is written; a log that cannot be
// opened ends the run as a file error.
void OpenLog(RunState& run) {
  const char* path = run.Switches.LogPath.Text();
  if (path && !run.Log.Open(path)) RaiseFileError(path, KV_FileErrOpen);
}

// The value the process ends with after a run without failure: in
// temporary mode the program's own, once it ended and all was cleaned up.
int SuccessValue(const RunState& run) {
  return run.ProgramEnded ? static_cast<int>(run.ProgramExitValue) : kExitSuccess;
}

// The run in progress, for KV_Raise.
RunState* gRun = NULL;
// Whether a failure is being handled, and its exit value. (Both start at
// zero, so that the stub has no initialised data to carry.)
bool gFailing = false;
int gFailureExit = 0;

// The log's closing line and the exit value.
int Finish(RunState& run, int exitValue) {
  char value[16];
  wsprintfA(value, "%d", exitValue);
  run.Log.Line("exit", value);
  return exitValue;
}

// Reports a failure of the run and removes what it made: the file being
// written is closed and the progress window goes, the box shows (none with
// /S), then the files and directories the run created are removed, so the
// box comes at once and a file that a scanner held for a moment is free by
// the time the user answers. A failure that ends the run before the
// digest check has ended waits for it: a damaged installer is reported as
// damaged whatever ended the run (Cancel included).
int FailRun(RunState& run, const KV_Exception& failure) {
  run.Output.Abandon();
  run.Progress.Close();
  const KV_Exception damaged(kIntegrityMessage);
  const KV_Exception& reported = WaitForDigest() ? failure : damaged;
  gFailureExit = ExitValueOf(reported);
  gFailing = true;
  const char* text = reported.MessageText();
  run.Log.Line("error", text ? text : "cancelled",
               text == kUnknownSwitch ? run.Switches.UnknownSwitch.Text() : "");
  if (!run.Switches.Silent) reported.ShowMessage();
  if (!run.Installed) RemoveExtraction(run, kRemoveAfterFailure);
  return Finish(run, gFailureExit);
}

}  // namespace

// Every failure ends here, and the process with it: at most one message box
// (none with /S), the log's error and exit lines, the removal of what the
// run made, the failure's exit value. A failure raised while one is being
// handled (memory running out during the removal) ends the process with
// the first one's exit value.
void KV_Raise(const KV_Exception& failure) {
  EndDigestCheckIfOnItsThread();
  if (gRun && gFailing) ExitProcess(static_cast<UINT>(Finish(*gRun, gFailureExit)));
  if (gRun) ExitProcess(static_cast<UINT>(FailRun(*gRun, failure)));
  failure.ShowMessage();
  ExitProcess(static_cast<UINT>(ExitValueOf(failure)));
}

// The whole life of the process when nothing fails.
int ExtractionRun(HINSTANCE instance, const char16_t* commandLine) {
  RunState run(instance);
  gRun = &run;
  run.Arguments = commandLine;
  ParseSwitches(commandLine, run.Switches);
  if (run.Switches.Usage && !run.Switches.Silent) {
    CaptionedMessageBox(NULL, kUsageText, QLM_SETUP_CAPTION_ID, MB_ICONINFORMATION);
    return kExitSuccess;
  }
  OpenLog(run);
  if (!run.Switches.Silent) {
    ActivateVisualStyles(instance);
    InitCommonControlsFromSystem();
  }
  int exitValue = kExitSuccess;
  KV_String ownPath;
  if (!run.Switches.Usage && !RunSelfCheck(run, ownPath)) {
    exitValue = RunUninstaller(run, ownPath);
  } else if (!run.Switches.Usage) {
    RunSettings(run);
    RefuseUnknownSwitch(run);
    ExtractArchive(run);
    if (!(StreamFlags & kFlagTemporary)) FinishApplicationInstall(run);
    LaunchAndCleanUp(run);
    exitValue = SuccessValue(run);
  }
  return Finish(run, exitValue);
}

// Everything comes from the archive behind the executable and from the
// switches on the command line; the show command is ignored.
// The switches come from the wide command line, so that a directory in any
// script arrives whole (WinMain's own line is in the ANSI code page).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  LimitDllSearchToSystem();
  const char16_t* switches = SkipProgramName(reinterpret_cast<const char16_t*>(GetCommandLineW()));
  RemoveUninstallerIfAsked(switches);
  return ExtractionRun(instance, switches);
}
