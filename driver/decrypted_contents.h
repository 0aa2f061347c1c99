// DecryptedContents: a file's stored contents decrypted with the archive's
// data key, produced chunk by chunk (one keystream across the chunks).
#ifndef QLM_DRIVER_DECRYPTED_CONTENTS_H
#define QLM_DRIVER_DECRYPTED_CONTENTS_H

#include <stdint.h>

#include "crypto/crypto_streams.h"
#include "driver/content_source.h"

class KV_String;

class DecryptedContents : public ContentSource {
 public:
  // Over size encrypted bytes at stored (inside the installer's mapping),
  // under key (1 to 256 bytes).
  DecryptedContents(const KV_String& key, const unsigned char* stored, uint32_t size);

  // Throws code 2 when the crypto toolkit could not be set up.
  uint32_t NextChunk(unsigned char* buffer, uint32_t capacity) override;

 private:
  Rc4Stream rc4_;
  const unsigned char* stored_;
  uint32_t remaining_;
};

#endif
