// StreamCursor: bounds-checked reads of words and masked strings from the
// payload stream in the mapping.
#include "archive/stream_cursor.h"

#include <string.h>

#include "archive/archive_format.h"
#include "crypto/crypto_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"

StreamCursor::StreamCursor(const unsigned char* position, const unsigned char* end)
    : position_(position),
      remaining_(end > position ? static_cast<uint32_t>(end - position) : 0),
      mask_(0) {}

void StreamCursor::Require(uint32_t n) const {
  if (n > remaining_) KV_Raise(KV_Exception(kIntegrityMessage));
}

void StreamCursor::Advance(uint32_t n) {
  position_ += n;
  remaining_ -= n;
}

uint32_t StreamCursor::ReadWord() {
  Require(4);
  const uint32_t value = LoadLE32(position_);
  Advance(4);
  return value;
}

uint32_t StreamCursor::ReadMaskedWord() { return ReadWord() ^ mask_; }

void StreamCursor::Skip(uint32_t n) {
  Require(n);
  Advance(n);
}

void StreamCursor::ReadStreamBytes(void* destination, uint32_t n, const KV_String* key) {
  Require(n);
  if (n == 0) return;
  if (key == 0) {
    memcpy(destination, position_, n);
  } else {
    const int32_t keyLength = key->Length();
    if (!IsDataKeyLength(static_cast<uint32_t>(keyLength)) ||
        Rc4Decrypt(key->Text(), static_cast<uint32_t>(keyLength), position_, n,
                   destination) != 1) {
      memset(destination, 0, n);  // never leave the bytes unset
      KV_Raise(KV_Exception(kIntegrityMessage));
    }
  }
  Advance(n);
}

void StreamCursor::ReadMaskedString(KV_String& target, const KV_String* key) {
  Require(4);
  const uint32_t n = LoadLE32(position_) ^ mask_;
  // The length is checked against the bytes left before anything is
  // allocated or the cursor moves; KV_String lengths are signed 32-bit.
  if (n > remaining_ - 4 || n > 0x7FFFFFFFu) KV_Raise(KV_Exception(kIntegrityMessage));
  Advance(4);
  if (n == 0) {
    target.Clear();
    return;
  }
  char* buffer = target.PrepareBuffer(static_cast<int32_t>(n));
  ReadStreamBytes(buffer, n, key);
}
