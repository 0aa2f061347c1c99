// DecryptedContents: RC4 over the stored bytes, into the caller's buffer.
#include "driver/decrypted_contents.h"

#include "support/kv_exception.h"
#include "support/kv_string.h"

DecryptedContents::DecryptedContents(const KV_String& key, const unsigned char* stored,
                                     uint32_t size)
    : rc4_(key.Text(), key.Length()), stored_(stored), remaining_(size) {}

uint32_t DecryptedContents::NextChunk(unsigned char* buffer, uint32_t capacity) {
  uint32_t n = remaining_ < capacity ? remaining_ : capacity;
  if (n == 0) return 0;
  if (!rc4_.Process(stored_, buffer, n)) KV_Raise(KV_Exception(KV_ErrMemory, 0));
  stored_ += n;
  remaining_ -= n;
  return n;
}
