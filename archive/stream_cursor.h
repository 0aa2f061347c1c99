// StreamCursor: every read of the payload stream goes through this
// bounds-checked cursor over the mapped file. It keeps the count of bytes
// left, so its position can never pass the end: a read of more than that
// count throws KV_Exception with the integrity message and moves nothing.
#ifndef QLM_ARCHIVE_STREAM_CURSOR_H
#define QLM_ARCHIVE_STREAM_CURSOR_H

#include <stdint.h>

class KV_String;

class StreamCursor {
 public:
  StreamCursor() : position_(0), remaining_(0), mask_(0) {}  // nothing to read
  StreamCursor(const unsigned char* position, const unsigned char* end);

  void SetMask(uint32_t mask) { mask_ = mask; }
  uint32_t Mask() const { return mask_; }

  uint32_t ReadWord();        // plain word
  uint32_t ReadMaskedWord();  // word XOR mask
  void Skip(uint32_t n);
  // With a key: RC4-decrypt n bytes into destination (fresh keystream);
  // without: copy them. Then advance by n. A key that RC4 cannot take
  // (see IsDataKeyLength) is refused, so no byte is left unset.
  void ReadStreamBytes(void* destination, uint32_t n, const KV_String* key);
  // A masked length, then that many bytes (decrypted when key is given).
  // The length is checked against the bytes left before anything is
  // allocated; a string that does not fit leaves the cursor where it was.
  void ReadMaskedString(KV_String& target, const KV_String* key);

  const unsigned char* Position() const { return position_; }
  uint32_t Remaining() const { return remaining_; }

 private:
  void Require(uint32_t n) const;
  void Advance(uint32_t n);  // after Require(n)
  const unsigned char* position_;
  uint32_t remaining_;
  uint32_t mask_;
};

#endif
