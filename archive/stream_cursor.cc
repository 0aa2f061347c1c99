// StreamCursor: bounds-checked reads of words and masked strings from the
// payload stream, through the installer's ByteSource.
#include "archive/stream_cursor.h"

#include <string.h>

#include "archive/archive_format.h"
#include "archive/byte_source.h"
#include "crypto/crypto_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"

[[noreturn]] static void Corrupt() { RaiseMessage(kIntegrityMessage); }

StreamCursor::StreamCursor(ByteSource& source, uint32_t position, uint32_t end)
    : source_(&source), position_(position), remaining_(end > position ? end - position : 0),
      mask_(0) {}

void StreamCursor::Require(uint32_t n) const {
  if (n > remaining_) Corrupt();
}

void StreamCursor::Advance(uint32_t n) {
  position_ += n;
  remaining_ -= n;
}

uint32_t StreamCursor::PeekWord() const {
  const unsigned char* word = source_->Window(position_, 4);
  if (!word) Corrupt();
  return LoadLE32(word);
}

uint32_t StreamCursor::ReadWord() {
  Require(4);
  const uint32_t value = PeekWord();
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
  bool ok = source_->Read(position_, destination, n);
  if (ok && key != 0) {
    const int32_t keyLength = key->Length();
    ok = IsDataKeyLength(static_cast<uint32_t>(keyLength)) &&
         Rc4Decrypt(key->Text(), static_cast<uint32_t>(keyLength), destination, n,
                    destination) == 1;
  }
  if (!ok) {
    memset(destination, 0, n);  // never leave the bytes unset
    Corrupt();
  }
  Advance(n);
}

void StreamCursor::ReadMaskedString(KV_String& target, const KV_String* key) {
  Require(4);
  const uint32_t n = PeekWord() ^ mask_;
  // The length is checked against the bytes left before anything is
  // allocated or the cursor moves; KV_String lengths are signed 32-bit.
  if (n > remaining_ - 4 || n > 0x7FFFFFFFu) Corrupt();
  Advance(4);
  if (n == 0) {
    target.Clear();
    return;
  }
  char* buffer = target.PrepareBuffer(static_cast<int32_t>(n));
  ReadStreamBytes(buffer, n, key);
}
