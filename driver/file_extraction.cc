// File extraction: root, progress window, directories and files.
#include "driver/file_extraction.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "archive/compressed_contents.h"
#include "driver/ansi_names.h"
#include "driver/app_install.h"
#include "driver/decoded_contents.h"
#include "driver/decrypted_contents.h"
#include "driver/digest_check.h"
#include "driver/extracted_file.h"
#include "driver/install_target.h"
#include "driver/progress_window.h"
#include "driver/replace_check.h"
#include "driver/run_state.h"
#include "driver/setup_dialogs.h"
#include "support/fs_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"
#include "support/wide_path.h"

namespace {

enum : uint32_t {
  kTempPathBufferSize = 2048,
  // Contents pass through one buffer of this size: large enough that each
  // write is one cheap call, small enough to stay in the cache while RC4
  // fills it.
  kChunkSize = 256 * 1024,
  // Names another run claimed first, one after the other, before the
  // search gives up.
  kClaimAttempts = 1000,
};
const char kTempPrefix[] = "QLM";

// Frees a malloc'd block however the scope is left.
struct MallocGuard {
  char* block;
  ~MallocGuard() { free(block); }
};

// The next free "QLM" name under the temporary path; raises 4105 with an
// empty name when there is none.
void NextTemporaryName(const char* tempPath, MallocGuard& name) {
  free(name.block);
  name.block = MakeUniqueTempName(tempPath, kTempPrefix);
  if (!name.block) RaiseFileError("", KV_FileErrCreateDir);
}

// The directory a temporary name lies in ("C:\\Temp", "C:\\").
void ParentOf(const char* name, KV_String& parent) {
  const char* last = name + strlen(name);
  while (last > name && last[-1] != '\\' && last[-1] != '/') --last;
  if (last - name > 1 && last[-2] != ':') --last;
  parent.Assign(name, static_cast<int32_t>(last - name));
}

// A new directory under the temporary path, which the run then owns, once
// its volume was found to hold every byte. Creating it is the claim: a
// name that another run (started at the same moment) created first is
// passed over for the next one.
void MakeTemporaryRoot(RunState& run) {
  wchar_t units[kTempPathBufferSize];
  DWORD n = GetTempPathW(kTempPathBufferSize, units);
  KV_String tempPath;
  if (n != 0 && n < kTempPathBufferSize) AssignUtf8(tempPath, units, static_cast<int32_t>(n));
  MallocGuard name = {NULL};
  NextTemporaryName(tempPath.Text(), name);
  ParentOf(name.block, run.CurrentPath);
  RefuseUnusableTarget(run.CurrentPath.Text() ? run.CurrentPath.Text() : ".", run.ContentBytes);
  for (uint32_t attempt = 1;; ++attempt) {
    run.MadeDirectories.AddCopy(name.block);  // recorded before it exists
    if (CreateDirectoryW(WidePath(name.block), NULL)) break;
    const DWORD error = GetLastError();
    run.MadeDirectories.DeleteFrom(0);
    if (error != ERROR_ALREADY_EXISTS || attempt == kClaimAttempts)
      RaiseFileError(name.block, KV_FileErrCreateDir);
    NextTemporaryName(tempPath.Text(), name);
  }
  run.ExtractionRoot = name.block;
  run.ExtractionRoot += "\\";
}

// Silent normal mode: /D= or else the proposed directory, created with
// every parent without a question once it passed the target checks; the
// parents it had to make are the run's.
void MakeSilentRoot(RunState& run) {
  const KV_String& dir = run.Switches.TargetDir.Length() ? run.Switches.TargetDir : DefaultInstallDir;
  const char* path = dir.Text() ? dir.Text() : "";
  if (!*path) RaiseFileError(path, KV_FileErrCreateDir);
  RefuseUnusableTarget(path, run.ContentBytes);
  if (!CreateDirectoryPath(path, &run.MadeDirectories)) RaiseFileError(path, KV_FileErrCreateDir);
  TargetDir = dir;
  TargetDir += "\\";
  run.ExtractionRoot = TargetDir;
}

// Nothing is made in a directory the user has before the digest check has
// passed: here, or in the dialog before it creates the chosen directory.
// Temporary mode writes into a directory of its own: for a large installer
// the files are written while the check runs and removed whole if it fails
// (ConfirmDigest, or KV_Raise on any failure before).
void ChooseExtractionRoot(RunState& run) {
  if (StreamFlags & kFlagTemporary) {
    const bool checkFirst = DigestComesFirst();
    if (checkFirst) RequireDigest();
    MakeTemporaryRoot(run);
    run.UncheckedWrites = !checkFirst;
  } else if (run.Switches.Silent) {
    RequireDigest();
    MakeSilentRoot(run);
  } else {
    RunInstallDirDialog(run);
    run.ExtractionRoot = TargetDir;
  }
}

// Every table directory in table order, with its missing parents, each
// one made recorded. Entry 0 is empty and names the root, which exists
// already.
void CreateTableDirectories(RunState& run) {
  int32_t count = run.Directories.Count;
  for (int32_t i = 0; i < count; ++i) {
    const KV_String& name = run.Directories.At(i);
    run.CurrentPath = run.ExtractionRoot;
    run.CurrentPath += name;
    if (!CreateDirectoryPath(run.CurrentPath.Text(), &run.MadeDirectories))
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

// Everything the source produces goes to the file, a chunk at a time
// through the one reused buffer.
void CopyContents(ContentSource& source, ExtractedFile& file, unsigned char* buffer,
                  ProgressWindow& progress) {
  for (;;) {
    uint32_t n = source.NextChunk(buffer, kChunkSize);
    if (n == 0) return;
    file.Write(buffer, n);
    progress.Advance(n);
  }
}

// A failed check found while files are written stops the run at the next file.
void StopOnFoundDamage(const RunState& run) {
  if (run.UncheckedWrites && DigestFoundDamage()) RaiseMessage(kIntegrityMessage);
}

// After the last file: files written during the check stay only if it
// passed (KV_Raise removes them otherwise, as on every failure).
void ConfirmDigest(RunState& run) {
  if (run.UncheckedWrites && !WaitForDigest()) RaiseMessage(kIntegrityMessage);
  run.UncheckedWrites = false;
}

// Reads the next record and writes file number (index + 1) completely:
// created with one handle, filled, stamped with its times, closed. In a
// compressed archive the contents come from the decoder every file shares
// (packed), in table order; otherwise they are read from the installer and
// decrypted.
void ExtractFile(RunState& run, uint32_t index, CompressedContents* packed,
                 unsigned char* buffer, ProgressWindow& progress) {
  StopOnFoundDamage(run);
  FileEntry& entry = run.Entries[index];  // its attributes also serve the cleanup
  run.Reader.ReadFileRecord(run.DataKey, run.ScratchName, entry);
  if (!run.Reader.NamesAreUtf8()) AnsiToUtf8(run.ScratchName);
  BuildFilePath(run, entry, run.ScratchName);
  // Listed before it is created, so that no file is made unrecorded; its
  // outcome says what the run did there. Entry i of the list is file i.
  const char* path = run.ExtractedFiles.TextAt(run.ExtractedFiles.AddCopy(run.CurrentPath.Text()));
  ExtractedFile& file = run.Output;
  file.Create(path, entry.Attributes);
  run.Outcomes[index] = file.Replaced() ? kFileReplaced : kFileCreated;
  if (entry.DataSize != 0) {
    if (packed) {
      DecodedContents contents(*packed, entry.DataSize);
      CopyContents(contents, file, buffer, progress);
    } else {
      // A validated entry lies inside the file, whose size fits 32 bits.
      DecryptedContents contents(run.DataKey, run.Reader.Source(),
                                 static_cast<uint32_t>(run.Reader.FileDataOffset(entry)),
                                 entry.DataSize);
      CopyContents(contents, file, buffer, progress);
    }
  }
  FileStamp stamp;
  memcpy(&stamp, &entry.Attributes, sizeof stamp);  // words 3 to 9 of the entry
  file.Finish(stamp);
  run.Log.Line("file", path);
  progress.Advance(1);
}

void AllocateEntries(RunState& run, uint32_t fileCount) {
  // The count was checked against the file table, so the size cannot wrap.
  size_t count = fileCount ? fileCount : 1;
  run.Entries = static_cast<FileEntry*>(malloc(count * sizeof(FileEntry)));
  run.Outcomes = static_cast<uint8_t*>(calloc(count, 1));  // kFileNotWritten
  if (!run.Entries || !run.Outcomes) RaiseError(KV_ErrMemory);
}

}  // namespace

void ExtractArchive(RunState& run) {
  ChooseExtractionRoot(run);
  if (!(StreamFlags & kFlagTemporary)) {
    CheckFilesFree(run, run.TableFiles);
    CheckUninstallerFree(run);
  }
  uint32_t fileCount = run.Reader.Settings().FileCount;
  ProgressWindow& progress = run.Progress;
  // Each file counts its bytes and one more, so that empty files move the bar too.
  // Silent runs show no window: the progress only counts.
  if (!run.Switches.Silent) progress.Open(run.Instance, run.ContentBytes + fileCount);
  CreateTableDirectories(run);
  AllocateEntries(run, fileCount);
  MallocGuard buffer = {static_cast<char*>(malloc(kChunkSize))};
  if (!buffer.block) RaiseError(KV_ErrMemory);
  unsigned char* chunk = reinterpret_cast<unsigned char*>(buffer.block);
  if (run.Reader.IsCompressed()) {
    CompressedContents packed(run.Reader.Source(), run.Reader.Compressed(), run.DataKey);
    for (uint32_t i = 0; i < fileCount; ++i) ExtractFile(run, i, &packed, chunk, progress);
    // The stream must end right after the last file.
    packed.Finish();
  } else {
    for (uint32_t i = 0; i < fileCount; ++i) ExtractFile(run, i, 0, chunk, progress);
  }
  ConfirmDigest(run);
  progress.Close();
}
