// DecryptedContents: the stored bytes read into the caller's buffer and
// decrypted there with RC4.
#include "driver/decrypted_contents.h"

#include <string.h>

#include "support/kv_exception.h"
#include "support/kv_string.h"

DecryptedContents::DecryptedContents(const KV_String& key, HANDLE file,
                                     const unsigned char* base, uint32_t offset, uint32_t size)
    : rc4_(key.Text(), key.Length()), file_(file), base_(base), offset_(offset),
      remaining_(size) {}

uint32_t DecryptedContents::NextChunk(unsigned char* buffer, uint32_t capacity) {
  uint32_t n = remaining_ < capacity ? remaining_ : capacity;
  if (n == 0) return 0;
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  at.Offset = offset_;
  DWORD read = 0;
  const bool inBuffer = file_ != INVALID_HANDLE_VALUE &&
                        ReadFile(file_, buffer, n, &read, &at) && read == n;
  const unsigned char* source = inBuffer ? buffer : base_ + offset_;
  if (!rc4_.Process(source, buffer, n)) KV_Raise(KV_Exception(KV_ErrMemory, 0));
  offset_ += n;
  remaining_ -= n;
  return n;
}
