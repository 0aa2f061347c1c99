// File extraction: root, progress window, directories and files.
#include "driver/file_extraction.h"

#include <windows.h>
#include <commctrl.h>

#include <stdlib.h>
#include <string.h>

#include "archive/compressed_contents.h"
#include "crypto/crypto_helpers.h"
#include "driver/run_state.h"
#include "driver/setup_dialogs.h"
#include "support/fs_helpers.h"
#include "support/kv_exception.h"

namespace {

enum {
  kTempPathBufferSize = 2048,
  kProgressSteps = 1000,       // bar range while bytes are counted
  kDecodeSlice = 1 << 20,      // bytes decoded between two bar updates
};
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

// Moves the bar to the share of the compressed archive's bytes written.
struct ByteProgress {
  HWND bar;
  uint32_t step;  // bytes per step of the bar (32-bit division: no helper)
  uint32_t done;
  void Add(uint32_t n) {
    done += n;
    SendMessageA(bar, PBM_SETPOS, done / step, 0);
  }
};

// The file is created at exactly its size and its contents decrypted from
// the installer's mapping straight into the output mapping: no buffer. In a
// compressed archive they are decoded into it, a slice at a time.
void WriteContents(RunState& run, const FileEntry& entry, const char* path,
                   CompressedContents* contents, ByteProgress* progress) {
  run.OutputSpec.FileName = path;
  run.OutputSpec.Size = entry.DataSize;
  void* view = run.OutputFile.Open(run.OutputSpec);
  if (!view) RaiseFileError(path, KV_FileErrCreateFile);
  if (contents) {
    unsigned char* out = static_cast<unsigned char*>(view);
    for (uint32_t done = 0; done < entry.DataSize;) {
      const uint32_t left = entry.DataSize - done;
      const uint32_t n = left < uint32_t{kDecodeSlice} ? left : uint32_t{kDecodeSlice};
      contents->Read(out + done, n);
      done += n;
      progress->Add(n);
    }
  } else {
    Rc4Decrypt(run.DataKey.Text(), run.DataKey.Length(), run.Reader.FileData(entry),
               entry.DataSize, view);
  }
  run.OutputFile.Close();
}

// Reads the next record and writes file number (index + 1) completely.
void ExtractFile(RunState& run, uint32_t index, CompressedContents* contents,
                 ByteProgress* progress) {
  FileEntry entry;
  run.Reader.ReadFileRecord(run.DataKey, run.ScratchName, entry);
  BuildFilePath(run, entry, run.ScratchName);
  const char* path = run.CurrentPath.Text();
  run.ExtractedFiles.AddCopy(path);
  if (entry.DataSize == 0)
    CreateEmptyFile(path);
  else
    WriteContents(run, entry, path, contents, progress);
  FileStamp stamp;
  memcpy(&stamp, &entry.Attributes, sizeof stamp);  // words 3 to 9 of the entry
  if (!ApplyAttributesAndTimes(path, &stamp)) RaiseFileError(path, KV_FileErrOperate);
  run.Log.Line("file", path);
  run.Entries[index] = entry;
}

// Every file in table order; the bar counts files, or bytes when the
// contents are decoded.
void ExtractFiles(RunState& run, HWND bar, CompressedContents* contents) {
  const uint32_t fileCount = run.Reader.Settings().FileCount;
  ByteProgress progress = {bar, run.Reader.Compressed().UncompressedSize / kProgressSteps + 1, 0};
  if (contents) SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressSteps));
  for (uint32_t i = 0; i < fileCount; ++i) {
    ExtractFile(run, i, contents, &progress);
    if (!contents) SendMessageA(bar, PBM_SETPOS, i + 1, 0);
  }
  // The stream must end right after the last file.
  if (contents) contents->Finish();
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
  if (run.Reader.IsCompressed()) {
    CompressedContents contents(run.Reader.Base(), run.Reader.Compressed(), run.DataKey);
    ExtractFiles(run, bar, &contents);
  } else {
    ExtractFiles(run, bar, 0);
  }
  UpdateWindow(bar);
  DestroyWindow(window);
}
