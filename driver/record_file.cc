// The install record's file side.
#include "driver/record_file.h"

#include <stdlib.h>

#include "driver/installer_bytes.h"
#include "driver/run_state.h"
#include "support/kv_exception.h"
#include "support/wide_path.h"

const char kNoRecord[] = "no install record";

namespace {

// The record's size as the file's footer gives it; 0 without one.
uint32_t FooterSize(HANDLE file, uint64_t size) {
  unsigned char footer[kRecordFooterSize];
  if (size < kRecordFooterSize || size >= (1ull << 32) ||
      !ReadInstallerAt(file, static_cast<uint32_t>(size - kRecordFooterSize), footer,
                       kRecordFooterSize))
    return 0;
  return InstallRecordSize(footer);
}

}  // namespace

bool CarriesInstallRecord(HANDLE file, uint64_t size) { return FooterSize(file, size) != 0; }

const char* ReadRecordOf(HANDLE file, uint64_t size, InstallRecord& record) {
  const uint32_t n = FooterSize(file, size);
  if (n == 0) return kNoRecord;
  if (n > size) return "install record cut short";
  unsigned char* bytes = static_cast<unsigned char*>(malloc(n));
  if (!bytes) RaiseError(KV_ErrMemory);
  const char* problem = ReadInstallerAt(file, static_cast<uint32_t>(size - n), bytes, n)
                            ? ParseInstallRecord(bytes, n, record)
                            : "install record unreadable";
  free(bytes);
  return problem;
}

const char* ReadRecordAt(const char* path, InstallRecord& record) {
  HANDLE file = CreateFileW(WidePath(path), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return kNoRecord;
  LARGE_INTEGER size;
  const char* problem =
      GetFileSizeEx(file, &size) ? ReadRecordOf(file, size.QuadPart, record) : kNoRecord;
  CloseHandle(file);
  return problem;
}

bool DiskFiles::Stamp(const char* path, RecordedStamp& now) const {
  KV_String full = root_;
  full += path;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WidePath(full.Text()), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.nFileSizeHigh != 0)
    return false;
  now.Size = data.nFileSizeLow;
  now.LastWrite[0] = data.ftLastWriteTime.dwLowDateTime;
  now.LastWrite[1] = data.ftLastWriteTime.dwHighDateTime;
  return true;
}

bool SameSystemPath(const char* a, const char* b) {
  return CompareStringOrdinal(WideText(a), -1, WideText(b), -1, TRUE) == CSTR_EQUAL;
}

bool RemoveFile(const char* path) {
  const WidePath wide(path);
  const DWORD attributes = FileAttributes(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(wide, attributes & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(wide) != 0;
}

bool RemoveEmptyDirectory(const char* path) { return RemoveDirectoryW(WidePath(path)) != 0; }

bool RemoveListedFiles(RunState& run, const KV_StringList& files, bool logKept) {
  bool all = true;
  for (int32_t i = 0; i < files.Count; ++i) {
    run.CurrentPath = run.ExtractionRoot;
    run.CurrentPath += files.At(i);
    const bool removed = RemoveFile(run.CurrentPath.Text());
    if (removed || logKept) run.Log.Line(removed ? "removed" : "kept", run.CurrentPath.Text());
    all = all && removed;
  }
  return all;
}

void RemoveListedDirectories(RunState& run, const KV_StringList& directories) {
  for (int32_t i = 0; i < directories.Count; ++i) {
    if (directories.At(i).Length() == 0) continue;
    run.CurrentPath = run.ExtractionRoot;
    run.CurrentPath += directories.At(i);
    if (RemoveEmptyDirectory(run.CurrentPath.Text())) run.Log.Line("removed", run.CurrentPath.Text());
  }
}
