// File extraction: root, progress window, directories and files.
#include "driver/file_extraction.h"

#include <windows.h>
#include <commctrl.h>

#include <stdlib.h>
#include <string.h>

#include "crypto/crypto_helpers.h"
#include "driver/run_state.h"
#include "driver/setup_dialogs.h"
#include "support/fs_helpers.h"
#include "support/kv_exception.h"

namespace {

enum { kTempPathBufferSize = 2048 };
const char kTempPrefix[] = "QLM";

// Frees a malloc'd name however the scope is left.
struct MallocGuard {
  char* block;
  ~MallocGuard() { free(block); }
};

// A new directory under the temporary path, which the run then owns.
void MakeTemporaryRoot(RunState& run) {
  char tempPath[kTempPathBufferSize];
  DWORD n = GetTempPathA(sizeof tempPath, tempPath);
  if (n == 0 || n >= sizeof tempPath) tempPath[0] = 0;
  MallocGuard name = {MakeUniqueTempName(tempPath, kTempPrefix)};
  if (!name.block) RaiseFileError("", KV_FileErrCreateDir);
  if (!CreateDirectoryA(name.block, NULL)) RaiseFileError(name.block, KV_FileErrCreateDir);
  run.ExtractionRoot = name.block;
  run.ExtractionRoot += "\\";
}

// Silent normal mode: /D= or else the proposed directory, created with
// every parent without a question.
void MakeSilentRoot(RunState& run) {
  const KV_String& dir = run.Switches.TargetDir.Length() ? run.Switches.TargetDir : DefaultInstallDir;
  const char* path = dir.Text() ? dir.Text() : "";
  if (!*path || !CreateDirectoryPath(path)) RaiseFileError(path, KV_FileErrCreateDir);
  TargetDir = dir;
  TargetDir += "\\";
  run.ExtractionRoot = TargetDir;
}

void ChooseExtractionRoot(RunState& run) {
  if (StreamFlags & kFlagTemporary) {
    MakeTemporaryRoot(run);
  } else if (run.Switches.Silent) {
    MakeSilentRoot(run);
  } else {
    RunInstallDirDialog(run.Instance);
    run.ExtractionRoot = TargetDir;
  }
}

// Every table directory in table order, with its missing parents. Entry 0
// is empty and names the root, which exists already.
void CreateTableDirectories(RunState& run) {
  int32_t count = run.Directories.Count;
  for (int32_t i = 0; i < count; ++i) {
    const KV_String& name = run.Directories.At(i);
    run.CurrentPath = run.ExtractionRoot;
    run.CurrentPath += name;
    if (!CreateDirectoryPath(run.CurrentPath.Text()))
      RaiseFileError(name.Text() ? name.Text() : "", KV_FileErrCreateDir);
    run.Log.Line("dir", run.CurrentPath.Text());
  }
}

// Root, then directory DirIndex and a backslash unless it is 0, then the
// name. A DirIndex outside the table throws code 6.
void BuildFilePath(RunState& run, const FileEntry& entry, const KV_String& name) {
  run.CurrentPath = run.ExtractionRoot;
  if (entry.DirIndex != 0) {
    // An index beyond int32_t turns negative, which the list refuses too.
    run.CurrentPath += run.Directories.At(static_cast<int32_t>(entry.DirIndex));
    run.CurrentPath += "\\";
  }
  run.CurrentPath += name;
}

void CreateEmptyFile(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) RaiseFileError(path, KV_FileErrCreateFile);
  CloseHandle(file);
}

// The file is created at exactly its size and its contents decrypted from
// the installer's mapping straight into the output mapping: no buffer.
void WriteContents(RunState& run, const FileEntry& entry, const char* path) {
  run.OutputSpec.FileName = path;
  run.OutputSpec.Size = entry.DataSize;
  void* view = run.OutputFile.Open(run.OutputSpec);
  if (!view) RaiseFileError(path, KV_FileErrCreateFile);
  Rc4Decrypt(run.DataKey.Text(), run.DataKey.Length(), run.Reader.FileData(entry),
             entry.DataSize, view);
  run.OutputFile.Close();
}

// Reads the next record and writes file number (index + 1) completely.
void ExtractFile(RunState& run, uint32_t index) {
  FileEntry entry;
  run.Reader.ReadFileRecord(run.DataKey, run.ScratchName, entry);
  BuildFilePath(run, entry, run.ScratchName);
  const char* path = run.CurrentPath.Text();
  run.ExtractedFiles.AddCopy(path);
  if (entry.DataSize == 0)
    CreateEmptyFile(path);
  else
    WriteContents(run, entry, path);
  FileStamp stamp;
  memcpy(&stamp, &entry.Attributes, sizeof stamp);  // words 3 to 9 of the entry
  if (!ApplyAttributesAndTimes(path, &stamp)) RaiseFileError(path, KV_FileErrOperate);
  run.Log.Line("file", path);
  run.Entries[index] = entry;
}

void AllocateEntries(RunState& run, uint32_t fileCount) {
  // The count was checked against the file table, so the size cannot wrap.
  size_t bytes = static_cast<size_t>(fileCount ? fileCount : 1) * sizeof(FileEntry);
  run.Entries = static_cast<FileEntry*>(malloc(bytes));
  if (!run.Entries) throw KV_Exception(KV_ErrMemory, 0);
}

}  // namespace

void ExtractArchive(RunState& run) {
  ChooseExtractionRoot(run);
  uint32_t fileCount = run.Reader.Settings().FileCount;
  HWND window = NULL;
  HWND bar = run.Switches.Silent ? NULL : OpenProgressWindow(run.Instance, fileCount, &window);
  CreateTableDirectories(run);
  AllocateEntries(run, fileCount);
  for (uint32_t i = 0; i < fileCount; ++i) {
    ExtractFile(run, i);
    SendMessageA(bar, PBM_SETPOS, i + 1, 0);
  }
  UpdateWindow(bar);
  DestroyWindow(window);
}
