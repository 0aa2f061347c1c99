// KV_MappedFile over the Win32 file and mapping calls.
#include "support/mapped_file.h"

#include <windows.h>

#include <string.h>

KV_MappedFile::KV_MappedFile()
    : size_(0),
      mappedSize_(0),
      fileHandle_(INVALID_HANDLE_VALUE),
      mappingHandle_(NULL),
      view_(NULL) {
  memset(&spec_, 0, sizeof spec_);
}

KV_MappedFile::~KV_MappedFile() { Close(); }

void* KV_MappedFile::Open(const KV_FileOpenSpec& spec) {
  if (!Close()) return NULL;
  spec_ = spec;
  if (spec_.FileName) {
    name_ = spec_.FileName;
    fileHandle_ = CreateFileA(spec_.FileName, spec_.DesiredAccess, spec_.ShareMode, NULL,
                              spec_.CreationDisposition, spec_.FlagsAndAttributes, NULL);
    if (fileHandle_ == INVALID_HANDLE_VALUE) return NULL;
  }
  return Map(spec_.Size);
}

void* KV_MappedFile::Map(uint32_t size) {
  if (!Unmap()) return NULL;
  size_ = size;
  if (size == 0) {
    size_ = GetFileSize(fileHandle_, NULL);
    if (size_ == INVALID_FILE_SIZE) return NULL;
  }
  if (!spec_.FileName && spec_.CreationDisposition == OPEN_EXISTING) {
    mappingHandle_ = OpenFileMappingA(spec_.ViewAccess, FALSE, spec_.MappingName);
  } else {
    // With no file open, fileHandle_ is INVALID_HANDLE_VALUE and the
    // paging file backs the mapping.
    mappingHandle_ = CreateFileMappingA(fileHandle_, NULL, spec_.PageProtection, 0, size_,
                                        spec_.MappingName);
  }
  if (!mappingHandle_) return NULL;
  view_ = MapViewOfFile(mappingHandle_, spec_.ViewAccess, 0, 0, size_);
  if (!view_) return NULL;
  mappedSize_ = size_;
  return view_;
}

int KV_MappedFile::Unmap() {
  if (view_) {
    if (!UnmapViewOfFile(view_)) return 0;
    view_ = NULL;
  }
  if (mappingHandle_) {
    if (!CloseHandle(mappingHandle_)) return 0;
    mappingHandle_ = NULL;
  }
  mappedSize_ = 0;
  return 1;
}

int KV_MappedFile::Close() {
  if (!Unmap()) return 0;
  if (fileHandle_ != INVALID_HANDLE_VALUE) {
    if (spec_.DesiredAccess & GENERIC_WRITE) {
      // The view and mapping are gone, so the end can be set. The zero high
      // word makes size_ an unsigned offset, so files of 2 GiB and more
      // end where they should.
      LONG high = 0;
      SetLastError(NO_ERROR);
      if (SetFilePointer(fileHandle_, static_cast<LONG>(size_), &high, FILE_BEGIN) ==
              INVALID_SET_FILE_POINTER &&
          GetLastError() != NO_ERROR)
        return 0;
      if (!SetEndOfFile(fileHandle_)) return 0;
    }
    if (!CloseHandle(fileHandle_)) return 0;
    fileHandle_ = INVALID_HANDLE_VALUE;
  }
  size_ = 0;
  name_.Clear();
  return 1;
}
