// DecryptedContents: a file's stored contents decrypted with the archive's
// data key, produced chunk by chunk (one keystream across the chunks).
#ifndef QLM_DRIVER_DECRYPTED_CONTENTS_H
#define QLM_DRIVER_DECRYPTED_CONTENTS_H

#include <stdint.h>

#include "crypto/crypto_streams.h"
#include "driver/content_source.h"

class ByteSource;
class KV_String;

class DecryptedContents : public ContentSource {
 public:
  // Over size encrypted bytes at offset in the installer's source, under
  // key (1 to 256 bytes). Each chunk is read into the caller's buffer and
  // decrypted there.
  DecryptedContents(const KV_String& key, ByteSource& source, uint32_t offset, uint32_t size);

  // Throws code 2 when the crypto toolkit could not be set up, and the
  // integrity failure when the source cannot serve a chunk (after its own
  // report of the failed read).
  uint32_t NextChunk(unsigned char* buffer, uint32_t capacity) override;

 private:
  Rc4Stream rc4_;
  ByteSource& source_;
  uint32_t offset_;
  uint32_t remaining_;
};

#endif
