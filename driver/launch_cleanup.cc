// Launch of the program to run, and the removal of what the run made:
// temporary mode's cleanup and that of every failed run.
#include "driver/launch_cleanup.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "driver/program_command.h"
#include "driver/run_state.h"
#include "support/fs_helpers.h"
#include "support/kv_exception.h"
#include "support/utf8_text.h"
#include "support/wide_path.h"

const char kCreateProcessFailed[] = "Error when creating process!";

namespace {

const char kLongProgramText[] =
    "Windows cannot start a program whose path is longer than 259 characters:\n";
// The refusal with the whole path (a formatted text would be cut at 1 KiB).
KV_String gLongProgramRefusal;

const uint32_t kReleasableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
enum {
  kPollPauseMs = 1000,
  // After a failure no program of the run holds a file (none was started,
  // or the failure came before it), so what still does is a scanner or an
  // indexer that lets go within seconds: the poll gives up after this many
  // passes rather than keep a failed run from ending.
  kFailedRunPasses = 30,
};
const char kReplacedNote[] = " (the earlier file cannot be restored)";

// Whether the run starts its program: always in temporary mode and after
// an install with a window; after a silent one only when the settings area
// asks for it, or when there is no area (as every installer did before).
bool StartsProgram(const RunState& run) {
  if (run.ProgramToRun.Length() == 0) return false;
  if ((StreamFlags & kFlagTemporary) || !run.Switches.Silent) return true;
  return !run.Reader.HasSettingsArea() || run.Options.RunWhenSilent;
}

// Temporary mode passes the installer's own arguments on, but for an
// installer without a settings area, whose program gets none, as before.
bool PassesArguments(const RunState& run) {
  return (StreamFlags & kFlagTemporary) && run.Reader.HasSettingsArea();
}

// Starts the program; returns false when it is not to run. Its command
// line: its path, the stored arguments, and in temporary mode the
// installer's own arguments but its switches (driver/program_command.h).
// It runs in the extraction root when the settings area says so, else in
// the installer's current directory. The log names what was started.
bool Launch(RunState& run, PROCESS_INFORMATION& process) {
  if (!StartsProgram(run)) return false;
  run.CurrentPath = run.ExtractionRoot;
  run.CurrentPath += run.ProgramToRun;
  // Below MAX_PATH the plain form, as the system always took it; beyond it
  // the long form, which only a system with long paths turned on starts.
  const char* path = run.CurrentPath.Text();
  const WideText plain(path);
  const bool deep = plain.Length() >= MAX_PATH;
  const WidePath longForm(deep ? path : NULL);
  const wchar_t* application = deep ? longForm.Units() : plain.Units();
  const WideText arguments(run.Options.RunArguments.Text());
  KV_WideString line;
  BuildProgramCommand(reinterpret_cast<const char16_t*>(application),
                      reinterpret_cast<const char16_t*>(arguments.Units()),
                      PassesArguments(run) ? run.Arguments : NULL, line);
  const bool inRoot = run.Options.RunDirectory == kRunInRoot;
  const WidePath root(inRoot ? run.ExtractionRoot.Text() : NULL);
  AssignUtf8(run.ScratchName, line.Units(), line.Length());
  run.Log.Line("run", run.ScratchName.Text());
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (CreateProcessW(application, reinterpret_cast<wchar_t*>(const_cast<char16_t*>(line.Units())),
                     NULL, NULL, FALSE, 0, NULL, inRoot ? root.Units() : NULL, &startup,
                     &process))
    return true;
  if (!deep) RaiseMessage(kCreateProcessFailed);
  gLongProgramRefusal = kLongProgramText;
  gLongProgramRefusal += path;
  gLongProgramRefusal += ".";
  RaiseMessage(gLongProgramRefusal.Text());
}

// The program deleted or moved it: there is nothing left to wait for.
bool IsGone(const char* path) {
  if (FileAttributes(WidePath(path)) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsReleased(const char* path, uint32_t storedAttributes) {
  if (CanOpenExclusively(path)) return true;
  if (IsGone(path)) return true;
  if ((storedAttributes & kReleasableAttributes) == 0) return false;
  if (!SetFileAttributesW(WidePath(path), FILE_ATTRIBUTE_NORMAL)) return false;
  return CanOpenExclusively(path) != 0;
}

bool Has(const RunState& run, int32_t i, FileOutcome outcome) {
  return run.Outcomes && run.Outcomes[i] == outcome;
}

// Indexes of extracted files, in extraction order.
struct FileSet {
  uint32_t* Index;
  int32_t Count;
  ~FileSet() { free(Index); }
};

bool PollPass(const RunState& run, const FileSet& files) {
  for (int32_t k = 0; k < files.Count; ++k) {
    uint32_t i = files.Index[k];
    if (!IsReleased(run.ExtractedFiles.TextAt(i), run.Entries[i].Attributes)) return false;
  }
  return true;
}

// Once a second at the lowest priority, until one pass finds every file
// free or maxPasses passes (0: no limit) found one still held.
void WaitForRelease(const RunState& run, const FileSet& files, uint32_t maxPasses) {
  // The thread's pseudo-handle, what GetCurrentThread returns (one import
  // less).
  const HANDLE thread = reinterpret_cast<HANDLE>(-2);
  SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
  for (uint32_t pass = 1; !PollPass(run, files) && pass != maxPasses; ++pass)
    Sleep(kPollPauseMs);
  SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
}

// Room for every extracted file; false (an empty set) without the memory.
bool AllocateSet(FileSet& files, int32_t capacity) {
  files.Index = static_cast<uint32_t*>(malloc((capacity ? capacity : 1) * sizeof(uint32_t)));
  return files.Index != NULL;
}

// Every file the run created, for the poll after the program ended.
void AddCreated(const RunState& run, FileSet& files) {
  if (!AllocateSet(files, run.ExtractedFiles.Count)) RaiseError(KV_ErrMemory);
  for (int32_t i = 0; i < run.ExtractedFiles.Count; ++i)
    if (Has(run, i, kFileCreated)) files.Index[files.Count++] = i;
}

// Deletes every file the run created, at once; those that resist (held
// open, or read-only, hidden or system) are collected for the release poll
// (without the memory for the set, they are only tried once). A file
// already gone counts as deleted. A file the run replaced is not its own:
// when the run had created it under the same name, it went with that one.
void DeleteDirectly(const RunState& run, FileSet& resisting) {
  AllocateSet(resisting, run.ExtractedFiles.Count);
  for (int32_t i = 0; i < run.ExtractedFiles.Count; ++i) {
    const char* path = run.ExtractedFiles.TextAt(i);
    if (!Has(run, i, kFileCreated) || DeleteFileW(WidePath(path)) || IsGone(path)) continue;
    if (resisting.Index) resisting.Index[resisting.Count++] = i;
  }
}

void DeleteFiles(const RunState& run, const FileSet& files) {
  for (int32_t k = 0; k < files.Count; ++k) DeleteFileW(WidePath(run.ExtractedFiles.TextAt(files.Index[k])));
}

// Deepest first: every directory was made after its parent. One that still
// holds something (left by someone else) stays, and so do its parents.
void DeleteDirectories(const RunState& run) {
  for (int32_t i = run.MadeDirectories.Count - 1; i >= 0; --i)
    RemoveDirectoryW(WidePath(run.MadeDirectories.TextAt(i)));
}

// After a failure, the files the run replaced that are still there: their
// earlier contents are gone, which the log says.
void LogReplaced(RunState& run) {
  for (int32_t i = 0; i < run.ExtractedFiles.Count; ++i) {
    const char* path = run.ExtractedFiles.TextAt(i);
    if (Has(run, i, kFileReplaced) && PathExists(path))
      run.Log.Line("replaced", path, kReplacedNote);
  }
}

}  // namespace

bool IsLongProgramRefusal(const char* text) {
  return text && text == gLongProgramRefusal.Text();
}

void LaunchAndCleanUp(RunState& run) {
  // A finished install is what the user asked for: a program that cannot
  // start after it (one that needs elevation, say) is reported, and the
  // installed files stay.
  run.Installed = !(StreamFlags & kFlagTemporary);
  PROCESS_INFORMATION process;
  bool launched = Launch(run, process);
  // Normal mode: the program runs on alone; its handles close with this process.
  if (!(StreamFlags & kFlagTemporary)) return;
  if (!launched) {
    RemoveExtraction(run, kRemoveAfterSuccess);
    return;
  }
  // Whatever the program started may hold files: nothing is deleted
  // before every one of them is free.
  WaitForSingleObject(process.hProcess, INFINITE);
  run.ProgramEnded = GetExitCodeProcess(process.hProcess, &run.ProgramExitValue) != 0;
  Sleep(kPollPauseMs);
  FileSet files = {NULL, 0};
  AddCreated(run, files);
  WaitForRelease(run, files, 0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DeleteFiles(run, files);
  DeleteDirectories(run);
}

void RemoveExtraction(RunState& run, RemovalKind kind) {
  // Nothing runs, so there is nothing to wait for: only a file that resists
  // deletion goes through the poll.
  FileSet resisting = {NULL, 0};
  DeleteDirectly(run, resisting);
  const bool failed = kind == kRemoveAfterFailure;
  WaitForRelease(run, resisting, failed ? kFailedRunPasses : 0);
  DeleteFiles(run, resisting);
  if (failed) LogReplaced(run);
  DeleteDirectories(run);
}
