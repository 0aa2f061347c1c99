// StreamCursor: every read of the payload stream goes through this
// bounds-checked cursor over the mapped file. A read that would pass the end
// throws KV_Exception with the integrity message.
#ifndef QLM_ARCHIVE_STREAM_CURSOR_H
#define QLM_ARCHIVE_STREAM_CURSOR_H

#include <stdint.h>

class KV_String;

class StreamCursor {
 public:
  StreamCursor(const unsigned char* position, const unsigned char* end);

  void SetMask(uint32_t mask) { mask_ = mask; }
  uint32_t Mask() const { return mask_; }

  uint32_t ReadWord();        // plain word
  uint32_t ReadMaskedWord();  // word XOR mask
  void Skip(uint32_t n);
  // With a key: RC4-decrypt n bytes into destination (fresh keystream);
  // without: copy them. Then advance by n.
  void ReadStreamBytes(void* destination, uint32_t n, const KV_String* key);
  // A masked length, then that many bytes (decrypted when key is given).
  void ReadMaskedString(KV_String& target, const KV_String* key);

  const unsigned char* Position() const { return position_; }

 private:
  void Require(uint32_t n) const;
  const unsigned char* position_;
  const unsigned char* end_;
  uint32_t mask_;
};

#endif
