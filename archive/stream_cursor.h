// StreamCursor: every read of the payload stream goes through this
// bounds-checked cursor over the installer's ByteSource. It keeps its file
// offset and the count of bytes left, so its position can never pass the
// end: a read of more than that count, or one the source cannot serve,
// throws KV_Exception with the integrity message and moves nothing. Words
// come from the source's window buffer, which reads the stream ahead in
// large pieces; copies of a cursor share that buffer.
#ifndef QLM_ARCHIVE_STREAM_CURSOR_H
#define QLM_ARCHIVE_STREAM_CURSOR_H

#include <stdint.h>

class ByteSource;
class KV_String;

class StreamCursor {
 public:
  StreamCursor() : source_(0), position_(0), remaining_(0), mask_(0) {}  // nothing to read
  // The bytes [position, end) of source (none when end <= position).
  StreamCursor(ByteSource& source, uint32_t position, uint32_t end);

  void SetMask(uint32_t mask) { mask_ = mask; }
  uint32_t Mask() const { return mask_; }

  uint32_t ReadWord();        // plain word
  uint32_t ReadMaskedWord();  // word XOR mask
  void Skip(uint32_t n);
  // With a key: RC4-decrypt n bytes into destination (fresh keystream);
  // without: copy them. Then advance by n. A key that RC4 cannot take
  // (see IsDataKeyLength) is refused, and so is a failed read; the
  // destination is then zeroed, so no byte is left unset.
  void ReadStreamBytes(void* destination, uint32_t n, const KV_String* key);
  // A masked length, then that many bytes (decrypted when key is given).
  // The length is checked against the bytes left before anything is
  // allocated; a string that does not fit leaves the cursor where it was.
  void ReadMaskedString(KV_String& target, const KV_String* key);

  uint32_t Position() const { return position_; }  // a file offset
  uint32_t Remaining() const { return remaining_; }

 private:
  void Require(uint32_t n) const;
  uint32_t PeekWord() const;  // after Require(4)
  void Advance(uint32_t n);   // after Require(n)
  ByteSource* source_;
  uint32_t position_;
  uint32_t remaining_;
  uint32_t mask_;
};

#endif
