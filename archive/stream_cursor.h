// StreamCursor: every read of the payload stream goes through this
// bounds-checked cursor over the mapped file. A read that would pass the end
// throws KV_Exception with the integrity message.
#ifndef QLM_ARCHIVE_STREAM_CURSOR_H
#define QLM_ARCHIVE_STREAM_CURSOR_H

#include <stdint.h>

class KV_String;

class StreamCursor {
 public:
  StreamCursor() : position_(0), end_(0), mask_(0) {}  // nothing to read
  StreamCursor(const unsigned char* position, const unsigned char* end);

  void SetMask(uint32_t mask) { mask_ = mask; }
  uint32_t Mask() const { return mask_; }

  uint32_t ReadWord();        // plain word
  uint32_t ReadMaskedWord();  // word XOR mask
  void Skip(uint32_t n);
  // With a key: RC4-decrypt n bytes into destination (fresh keystream);
  // without: copy them. Then advance by n. A key that RC4 cannot take
  // (0 or more than 256 bytes) is refused, so no byte is left unset.
  void ReadStreamBytes(void* destination, uint32_t n, const KV_String* key);
  // A masked length, then that many bytes (decrypted when key is given).
  // The length is checked against the bytes left before anything is
  // allocated.
  void ReadMaskedString(KV_String& target, const KV_String* key);

  const unsigned char* Position() const { return position_; }
  uint32_t Remaining() const { return static_cast<uint32_t>(end_ - position_); }

 private:
  void Require(uint32_t n) const;
  const unsigned char* position_;
  const unsigned char* end_;
  uint32_t mask_;
};

#endif
