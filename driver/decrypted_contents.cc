// DecryptedContents: the stored bytes read into the caller's buffer and
// decrypted there with RC4.
#include "driver/decrypted_contents.h"

#include "driver/installer_bytes.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"

DecryptedContents::DecryptedContents(const KV_String& key, HANDLE file,
                                     const unsigned char* base, uint32_t offset, uint32_t size)
    : rc4_(key.Text(), key.Length()), file_(file), base_(base), offset_(offset),
      remaining_(size) {}

uint32_t DecryptedContents::NextChunk(unsigned char* buffer, uint32_t capacity) {
  uint32_t n = remaining_ < capacity ? remaining_ : capacity;
  if (n == 0) return 0;
  const unsigned char* source = InstallerBytes(file_, base_, offset_, n, buffer);
  if (!rc4_.Process(source, buffer, n)) KV_Raise(KV_Exception(KV_ErrMemory, 0));
  offset_ += n;
  remaining_ -= n;
  return n;
}
