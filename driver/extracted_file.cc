// ExtractedFile: create, write, stamp and close one extracted file.
#include "driver/extracted_file.h"

#include <windows.h>

#include "support/fs_helpers.h"
#include "support/kv_exception.h"
#include "support/wide_path.h"

namespace {

// What makes CREATE_ALWAYS refuse an existing file.
const DWORD kBlockingAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

HANDLE CreateAlways(const char* path, DWORD attributes) {
  return CreateFileW(WidePath(path), GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, attributes,
                     NULL);
}

// A new file gets the archive bit whatever creation is told, so creation
// gives the stored attributes exactly only when they are read-only, hidden
// and system bits beside the archive bit. Anything else (no archive bit,
// NORMAL, any other bit) is set after closing, as SetFileAttributesW takes it.
bool CreationGivesExactly(uint32_t stored) {
  const uint32_t creatable = kBlockingAttributes | FILE_ATTRIBUTE_ARCHIVE;
  return (stored & FILE_ATTRIBUTE_ARCHIVE) && !(stored & ~creatable);
}

// After CREATE_ALWAYS failed: an existing file that is read-only, hidden or
// system is made plain and created again. If that fails too, its own
// attributes are put back, so a failed run changes nothing of it.
HANDLE ReplaceBlockedFile(const char* path, DWORD attributes) {
  DWORD old = FileAttributes(WidePath(path));
  if (old == INVALID_FILE_ATTRIBUTES || (old & FILE_ATTRIBUTE_DIRECTORY) ||
      !(old & kBlockingAttributes))
    return INVALID_HANDLE_VALUE;
  // 0 would mean "no change" to the system; NORMAL is the plain file.
  DWORD plain = old & ~kBlockingAttributes;
  if (!SetFileAttributesW(WidePath(path), plain ? plain : FILE_ATTRIBUTE_NORMAL)) return INVALID_HANDLE_VALUE;
  HANDLE file = CreateAlways(path, attributes);
  if (file == INVALID_HANDLE_VALUE) SetFileAttributesW(WidePath(path), old);
  return file;
}

}  // namespace

ExtractedFile::ExtractedFile()
    : path_(""), handle_(INVALID_HANDLE_VALUE), attributesPending_(false), replaced_(false) {}

ExtractedFile::~ExtractedFile() { Abandon(); }

void ExtractedFile::Abandon() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

void ExtractedFile::Create(const char* path, uint32_t storedAttributes) {
  path_ = path;
  const bool exact = CreationGivesExactly(storedAttributes);
  const DWORD attributes = exact ? storedAttributes : FILE_ATTRIBUTE_NORMAL;
  handle_ = CreateAlways(path, attributes);
  if (handle_ == INVALID_HANDLE_VALUE) handle_ = ReplaceBlockedFile(path, attributes);
  if (handle_ == INVALID_HANDLE_VALUE) RaiseFileError(path, KV_FileErrCreateFile);
  // CREATE_ALWAYS reports a file it replaced. What an overwritten file
  // keeps of its old attributes is the file system's choice: such a file
  // gets the stored ones set after closing.
  replaced_ = GetLastError() == ERROR_ALREADY_EXISTS;
  attributesPending_ = !exact || replaced_;
}

void ExtractedFile::Write(const unsigned char* data, uint32_t length) {
  DWORD written = 0;
  if (!WriteFile(handle_, data, length, &written, NULL) || written != length)
    RaiseFileError(path_, KV_FileErrCreateFile);
}

void ExtractedFile::Finish(const FileStamp& stamp) {
  // KV_FileTime has FILETIME's layout. Every write is done, so nothing
  // moves the last-write time after it was set.
  BOOL timed = SetFileTime(handle_, reinterpret_cast<const FILETIME*>(&stamp.CreationTime),
                           reinterpret_cast<const FILETIME*>(&stamp.LastAccessTime),
                           reinterpret_cast<const FILETIME*>(&stamp.LastWriteTime));
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (!timed) RaiseFileError(path_, KV_FileErrOperate);
  if (attributesPending_ && !SetFileAttributesW(WidePath(path_), stamp.Attributes))
    RaiseFileError(path_, KV_FileErrOperate);
}
