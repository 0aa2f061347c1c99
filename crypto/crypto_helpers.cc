// The four functions through which the rest of the system uses the crypto
// toolkit.
#include "crypto/crypto_helpers.h"

#include <string.h>

#include "crypto/ct_md5.h"
#include "crypto/ct_rc4.h"
#include "support/kv_string.h"

int Md5Digest(const void* data, uint32_t length, unsigned char* output) {
  CtMD5Context context;
  CtMD5Init(&context);
  CtMD5Update(&context, data, length);
  CtMD5Final(&context, output);
  return 1;
}

int Md5DigestRepeated(const void* data, uint32_t length, unsigned char* output,
                      int32_t iterations) {
  unsigned char digest[16];
  unsigned char previous[16];
  if (!Md5Digest(data, length, digest)) return 0;
  for (int32_t k = 1; k < iterations; ++k) {
    memcpy(previous, digest, 16);
    if (!Md5Digest(previous, 16, digest)) return 0;
  }
  memcpy(output, digest, 16);
  return 1;
}

int Md5DigestToString(const void* data, uint32_t length, KV_String& output,
                      int32_t iterations) {
  unsigned char* buffer =
      reinterpret_cast<unsigned char*>(output.PrepareBuffer(16));
  return Md5DigestRepeated(data, length, buffer, iterations);
}

int Rc4Decrypt(const void* key, uint32_t keyLength, const void* source,
               uint32_t length, void* destination) {
  if (keyLength < 1 || keyLength > 256) return 0;
  CtRC4Context context;
  CtRC4Setup(&context, static_cast<const unsigned char*>(key), keyLength);
  CtRC4Process(&context, static_cast<unsigned char*>(destination),
               static_cast<const unsigned char*>(source), length);
  memset(&context, 0, sizeof context);
  return 1;
}
