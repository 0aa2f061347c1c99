// DecryptedContents: a file's stored contents decrypted with the archive's
// data key, produced chunk by chunk (one keystream across the chunks).
#ifndef QLM_DRIVER_DECRYPTED_CONTENTS_H
#define QLM_DRIVER_DECRYPTED_CONTENTS_H

#include <windows.h>

#include <stdint.h>

#include "crypto/crypto_streams.h"
#include "driver/content_source.h"

class KV_String;

class DecryptedContents : public ContentSource {
 public:
  // Over size encrypted bytes at offset in the installer, under key (1 to
  // 256 bytes). They are read from file (its open handle) into the caller's
  // buffer and decrypted there, which is faster than reading every page of
  // the mapping at base; a chunk that cannot be read comes from the mapping.
  DecryptedContents(const KV_String& key, HANDLE file, const unsigned char* base,
                    uint32_t offset, uint32_t size);

  // Throws code 2 when the crypto toolkit could not be set up.
  uint32_t NextChunk(unsigned char* buffer, uint32_t capacity) override;

 private:
  Rc4Stream rc4_;
  HANDLE file_;
  const unsigned char* base_;
  uint32_t offset_;
  uint32_t remaining_;
};

#endif
