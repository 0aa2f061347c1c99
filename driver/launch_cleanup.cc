// Launch of the program to run and the temporary-mode cleanup.
#include "driver/launch_cleanup.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "driver/run_state.h"
#include "support/fs_helpers.h"
#include "support/kv_exception.h"

const char kCreateProcessFailed[] = "Error when creating process!";

namespace {

const uint32_t kReleasableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
enum { kPollPauseMs = 1000 };

// Starts the program; returns false when there is none.
bool Launch(RunState& run, PROCESS_INFORMATION& process) {
  if (run.ProgramToRun.Length() == 0) return false;
  run.CurrentPath = run.ExtractionRoot;
  run.CurrentPath += run.ProgramToRun;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  // No command line: the program receives its own path and nothing else.
  if (!CreateProcessA(run.CurrentPath.Text(), NULL, NULL, NULL, FALSE, 0, NULL, NULL,
                      &startup, &process))
    KV_Raise(KV_Exception(kCreateProcessFailed));
  return true;
}

// The program deleted or moved it: there is nothing left to wait for.
bool IsGone(const char* path) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsReleased(const char* path, uint32_t storedAttributes) {
  if (CanOpenExclusively(path)) return true;
  if (IsGone(path)) return true;
  if ((storedAttributes & kReleasableAttributes) == 0) return false;
  if (!SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL)) return false;
  return CanOpenExclusively(path) != 0;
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

// Once a second at the lowest priority, until one pass finds every file free.
void WaitForRelease(const RunState& run, const FileSet& files) {
  HANDLE thread = GetCurrentThread();
  SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
  while (!PollPass(run, files)) Sleep(kPollPauseMs);
  SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
}

void AllocateSet(FileSet& files, int32_t capacity) {
  files.Index = static_cast<uint32_t*>(malloc((capacity ? capacity : 1) * sizeof(uint32_t)));
  if (!files.Index) KV_Raise(KV_Exception(KV_ErrMemory, 0));
}

void AddAll(const RunState& run, FileSet& files) {
  AllocateSet(files, run.ExtractedFiles.Count);
  for (int32_t i = 0; i < run.ExtractedFiles.Count; ++i) files.Index[files.Count++] = i;
}

// Deletes every file at once; those that resist (held open, or read-only,
// hidden or system) are collected for the release poll. A file already
// gone counts as deleted.
void DeleteDirectly(const RunState& run, FileSet& resisting) {
  AllocateSet(resisting, run.ExtractedFiles.Count);
  for (int32_t i = 0; i < run.ExtractedFiles.Count; ++i) {
    const char* path = run.ExtractedFiles.TextAt(i);
    if (!DeleteFileA(path) && !IsGone(path)) resisting.Index[resisting.Count++] = i;
  }
}

void DeleteFiles(const RunState& run, const FileSet& files) {
  for (int32_t k = 0; k < files.Count; ++k) DeleteFileA(run.ExtractedFiles.TextAt(files.Index[k]));
}

// Deepest entries first: every directory is listed after its parent.
void DeleteDirectories(RunState& run) {
  for (int32_t i = run.Directories.Count - 1; i >= 1; --i) {
    run.CurrentPath = run.ExtractionRoot;
    run.CurrentPath += run.Directories.At(i);
    RemoveDirectoryA(run.CurrentPath.Text());
  }
  if (run.ExtractionRoot.Length() != 0) RemoveDirectoryA(run.ExtractionRoot.Text());
}

}  // namespace

void LaunchAndCleanUp(RunState& run) {
  PROCESS_INFORMATION process;
  bool launched = Launch(run, process);
  // Normal mode: the program runs on alone; its handles close with this process.
  if (!(StreamFlags & kFlagTemporary)) return;
  if (!launched) {
    RemoveExtraction(run);
    return;
  }
  // Whatever the program started may hold files: nothing is deleted
  // before every one of them is free.
  WaitForSingleObject(process.hProcess, INFINITE);
  run.ProgramEnded = GetExitCodeProcess(process.hProcess, &run.ProgramExitValue) != 0;
  Sleep(kPollPauseMs);
  FileSet files = {NULL, 0};
  AddAll(run, files);
  WaitForRelease(run, files);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DeleteFiles(run, files);
  DeleteDirectories(run);
}

void RemoveExtraction(RunState& run) {
  // Nothing ran, so there is nothing to wait for: only a file that resists
  // deletion goes through the poll.
  FileSet resisting = {NULL, 0};
  DeleteDirectly(run, resisting);
  WaitForRelease(run, resisting);
  DeleteFiles(run, resisting);
  DeleteDirectories(run);
}
