// InstallerBytes: the installer's own file, open from the self-check to the
// end of the run (others may read it, nobody may write or delete it), read
// with ReadFile into bounded windows. Nothing maps the whole file, so the
// address space the run uses does not grow with the installer: a 32-bit
// stub reads an installer of any size the format allows.
#ifndef QLM_DRIVER_INSTALLER_BYTES_H
#define QLM_DRIVER_INSTALLER_BYTES_H

#include <windows.h>

#include <stdint.h>

#include "archive/byte_source.h"
#include "archive/self_check.h"
#include "support/kv_string.h"

// Reads exactly n bytes at offset of file (positioned reads, so several
// threads may read one handle); false when a read fails or the file ends
// first.
bool ReadInstallerAt(HANDLE file, uint32_t offset, void* out, uint32_t n);

class InstallerBytes : public ByteSource {
 public:
  // Windows of the PE headers, the table and the stream: the self-check's
  // window, so that the stub finds the headers where the tool does.
  static const uint32_t kCapacity = SelfCheck::kWindow;

  InstallerBytes();
  ~InstallerBytes() override;  // closes the file

  // Opens path for reading, sharing it with readers only. Raises the file
  // error naming it when it cannot be opened, and the integrity failure
  // when it holds 4 GiB or more (the format's offsets are 32-bit).
  void Open(const char* path);
  HANDLE Handle() const { return file_; }

 protected:
  bool ReadAt(uint32_t offset, void* out, uint32_t n) override;
  // A read of the open installer failed: the file error naming it.
  void Unreadable() override;

 private:
  HANDLE file_;
  KV_String path_;
};

#endif
