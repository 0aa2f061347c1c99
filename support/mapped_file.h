// KV_MappedFile and KV_FileOpenSpec: the one way the system reads and writes
// file contents, by opening a file and mapping it into memory.
#ifndef QLM_SUPPORT_MAPPED_FILE_H
#define QLM_SUPPORT_MAPPED_FILE_H

#include <stdint.h>

#include "support/kv_string.h"

// The arguments of one opening, passed to CreateFileA, CreateFileMappingA /
// OpenFileMappingA and MapViewOfFile. The caller fills it; Open copies it.
struct KV_FileOpenSpec {
  const char* FileName;          // null: no file, a named or paging-file mapping
  uint32_t DesiredAccess;        // GENERIC_WRITE also makes Close fix the end at Size
  uint32_t ShareMode;
  uint32_t CreationDisposition;  // with no FileName, OPEN_EXISTING opens a named mapping
  uint32_t FlagsAndAttributes;
  uint32_t PageProtection;
  const char* MappingName;       // null for an unnamed mapping
  uint32_t ViewAccess;
  uint32_t Size;                 // bytes to map; 0 = the file's current size
};

// States: closed (no handles), open but not mapped (a file handle only),
// mapped (mapping and view). Every operation works from every state; a
// failed one leaves what it obtained for Close or the destructor. Nothing
// throws except Open's copy of the name (code 2).
class KV_MappedFile {
 public:
  KV_MappedFile();
  ~KV_MappedFile();  // Close, result ignored

  // Closes whatever is open, then opens and maps as the record says. Returns the
  // view, or null when any step failed.
  void* Open(const KV_FileOpenSpec& spec);
  // Replaces the mapping and view of the open file by ones of size bytes
  // (0 = the file's size). Mapping past the end of a writable file extends
  // it. Returns the view or null.
  void* Map(uint32_t size);
  // Releases the view and the mapping. 1 on success, 0 when a call failed.
  int Unmap();
  // Releases view and mapping, fixes a writable file's end at Size, closes
  // the file and empties Name. 1 on success (also when nothing was open).
  int Close();

  void* View() const { return view_; }
  uint32_t Size() const { return size_; }
  uint32_t MappedSize() const { return mappedSize_; }
  const KV_String& Name() const { return name_; }
  void* FileHandle() const { return fileHandle_; }
  void* MappingHandle() const { return mappingHandle_; }

 private:
  KV_MappedFile(const KV_MappedFile&);
  KV_MappedFile& operator=(const KV_MappedFile&);

  KV_String name_;
  uint32_t size_;
  uint32_t mappedSize_;
  KV_FileOpenSpec spec_;
  void* fileHandle_;     // INVALID_HANDLE_VALUE when none
  void* mappingHandle_;  // null when none
  void* view_;           // null when none
};

#endif
