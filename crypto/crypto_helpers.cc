// The four functions through which the rest of the system uses the crypto
// toolkit. Each creates its toolkit objects, uses them once and destroys
// them; toolkit statuses become 1 (success) or 0.
#include "crypto/crypto_helpers.h"

#include "crypto/ct_algorithm.h"
#include "crypto/ct_key.h"
#include "crypto/ct_md5_method.h"
#include "crypto/ct_memory.h"
#include "crypto/ct_rc4_method.h"
#include "support/kv_string.h"

namespace {

CtStatus DigestSteps(CtAlgorithm** algorithm, const void* data,
                     uint32_t length, unsigned char* output) {
  static const CtMethod* const kMethods[] = {&CtMethodMD5, 0};
  CtStatus status = CtCreateAlgorithm(algorithm);
  if (status == kCtOk) status = CtSetAlgorithm(*algorithm, CtAlgMD5, 0);
  if (status == kCtOk) status = CtDigestInit(*algorithm, 0, kMethods, 0);
  if (status == kCtOk) status = CtDigestUpdate(*algorithm, data, length, 0);
  uint32_t outLength = 0;
  if (status == kCtOk)
    status = CtDigestFinal(*algorithm, output, &outLength, 16, 0);
  return status;
}

// The decryption sequence; *total is the update count plus the final count.
CtStatus DecryptSteps(CtAlgorithm** algorithm, CtKey** key,
                      const CtBytes* keyBytes, const void* source,
                      uint32_t length, void* destination, uint32_t* total) {
  static const CtMethod* const kMethods[] = {&CtMethodRC4Decrypt, 0};
  unsigned char* out = static_cast<unsigned char*>(destination);
  uint32_t updateCount = 0;
  uint32_t finalCount = 0;
  CtStatus status = CtCreateAlgorithm(algorithm);
  if (status == kCtOk) status = CtSetAlgorithm(*algorithm, CtAlgRC4, 0);
  if (status == kCtOk) status = CtCreateKey(key);
  if (status == kCtOk) status = CtSetKey(*key, CtKeyBytes, keyBytes);
  if (status == kCtOk) status = CtDecryptInit(*algorithm, *key, kMethods, 0);
  if (status == kCtOk)
    status = CtDecryptUpdate(*algorithm, out, &updateCount, length,
                             static_cast<const unsigned char*>(source), length,
                             0, 0);
  if (status == kCtOk)
    status = CtDecryptFinal(*algorithm, out + updateCount, &finalCount,
                            length - updateCount, 0, 0);
  if (status == kCtOk) *total = updateCount + finalCount;
  return status;
}

}  // namespace

int Md5Digest(const void* data, uint32_t length, unsigned char* output) {
  CtAlgorithm* algorithm = 0;
  CtStatus status = DigestSteps(&algorithm, data, length, output);
  CtDestroyAlgorithm(&algorithm);
  return status == kCtOk;
}

int Md5DigestRepeated(const void* data, uint32_t length, unsigned char* output,
                      int32_t iterations) {
  unsigned char digest[16];
  unsigned char previous[16];
  int ok = Md5Digest(data, length, digest);
  for (int32_t k = 1; ok && k < iterations; ++k) {
    CtCopy(previous, digest, 16);
    ok = Md5Digest(previous, 16, digest);
  }
  if (ok) CtCopy(output, digest, 16);
  CtFill(digest, 0, 16);
  CtFill(previous, 0, 16);
  return ok;
}

int Md5DigestToString(const void* data, uint32_t length, KV_String& output,
                      int32_t iterations) {
  unsigned char* buffer =
      reinterpret_cast<unsigned char*>(output.PrepareBuffer(16));
  return Md5DigestRepeated(data, length, buffer, iterations);
}

int Rc4Decrypt(const void* key, uint32_t keyLength, const void* source,
               uint32_t length, void* destination) {
  CtBytes keyBytes = {static_cast<const unsigned char*>(key), keyLength};
  CtAlgorithm* algorithm = 0;
  CtKey* keyObject = 0;
  uint32_t total = 0;
  CtStatus status = DecryptSteps(&algorithm, &keyObject, &keyBytes, source,
                                 length, destination, &total);
  CtDestroyKey(&keyObject);
  CtDestroyAlgorithm(&algorithm);
  return status == kCtOk && total == length;
}
