// StreamCursor: bounds-checked reads of words and masked strings from the
// payload stream in the mapping.
#include "archive/stream_cursor.h"

#include <string.h>

#include "archive/archive_format.h"
#include "crypto/crypto_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"

StreamCursor::StreamCursor(const unsigned char* position, const unsigned char* end)
    : position_(position), end_(end), mask_(0) {}

void StreamCursor::Require(uint32_t n) const {
  if (n > Remaining()) throw KV_Exception(kIntegrityMessage);
}

uint32_t StreamCursor::ReadWord() {
  Require(4);
  const uint32_t value = LoadLE32(position_);
  position_ += 4;
  return value;
}

uint32_t StreamCursor::ReadMaskedWord() { return ReadWord() ^ mask_; }

void StreamCursor::Skip(uint32_t n) {
  Require(n);
  position_ += n;
}

void StreamCursor::ReadStreamBytes(void* destination, uint32_t n, const KV_String* key) {
  Require(n);
  if (n == 0) return;
  if (key == 0) {
    memcpy(destination, position_, n);
  } else {
    const int32_t keyLength = key->Length();
    if (keyLength < 1 || keyLength > static_cast<int32_t>(kMaxDataKeyLength) ||
        Rc4Decrypt(key->Text(), static_cast<uint32_t>(keyLength), position_, n,
                   destination) != 1) {
      memset(destination, 0, n);  // never leave the bytes unset
      throw KV_Exception(kIntegrityMessage);
    }
  }
  position_ += n;
}

void StreamCursor::ReadMaskedString(KV_String& target, const KV_String* key) {
  const uint32_t n = ReadMaskedWord();
  if (n == 0) {
    target.Clear();
    return;
  }
  // KV_String lengths are signed 32-bit; the check also keeps a bogus length
  // from allocating memory for bytes that are not there.
  Require(n);
  if (n > 0x7FFFFFFFu) throw KV_Exception(kIntegrityMessage);
  char* buffer = target.PrepareBuffer(static_cast<int32_t>(n));
  ReadStreamBytes(buffer, n, key);
}
