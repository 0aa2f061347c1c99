// InstallerBytes: the installer's handle and its positioned reads.
#include "driver/installer_bytes.h"

#include <string.h>

#include "archive/archive_format.h"
#include "support/kv_exception.h"
#include "support/wide_path.h"

bool ReadInstallerAt(HANDLE file, uint32_t offset, void* out, uint32_t n) {
  unsigned char* at = static_cast<unsigned char*>(out);
  while (n > 0) {
    OVERLAPPED position;
    memset(&position, 0, sizeof position);
    position.Offset = offset;
    DWORD read = 0;
    if (!ReadFile(file, at, n, &read, &position) || read == 0) return false;
    at += read;
    offset += read;
    n -= read;
  }
  return true;
}

InstallerBytes::InstallerBytes() : ByteSource(0, kCapacity), file_(INVALID_HANDLE_VALUE) {}

InstallerBytes::~InstallerBytes() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void InstallerBytes::Open(const char* path) {
  path_ = path;
  file_ = CreateFileW(WidePath(path), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, NULL);
  if (file_ == INVALID_HANDLE_VALUE) RaiseFileError(path, KV_FileErrOpen);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file_, &size)) RaiseFileError(path, KV_FileErrOpen);
  if (static_cast<uint64_t>(size.QuadPart) >= kArchiveSizeLimit)
    RaiseMessage(kIntegrityMessage);
  SetSize(static_cast<uint32_t>(size.QuadPart));
}

bool InstallerBytes::ReadAt(uint32_t offset, void* out, uint32_t n) {
  return ReadInstallerAt(file_, offset, out, n);
}

void InstallerBytes::Unreadable() { RaiseFileError(path_.Text(), KV_FileErrRead); }
