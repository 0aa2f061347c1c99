// DecryptedContents: the stored bytes read into the caller's buffer and
// decrypted there with RC4.
#include "driver/decrypted_contents.h"

#include "archive/byte_source.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"

DecryptedContents::DecryptedContents(const KV_String& key, ByteSource& source, uint32_t offset,
                                     uint32_t size)
    : rc4_(key.Text(), key.Length()), source_(source), offset_(offset), remaining_(size) {}

uint32_t DecryptedContents::NextChunk(unsigned char* buffer, uint32_t capacity) {
  uint32_t n = remaining_ < capacity ? remaining_ : capacity;
  if (n == 0) return 0;
  // Beside the table, which the source's window keeps for the next record.
  if (!source_.ReadAside(offset_, buffer, n)) RaiseMessage(kIntegrityMessage);
  if (!rc4_.Process(buffer, buffer, n)) RaiseError(KV_ErrMemory);
  offset_ += n;
  remaining_ -= n;
  return n;
}
