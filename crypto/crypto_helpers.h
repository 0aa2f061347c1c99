// The four functions through which the rest of the system uses the crypto
// toolkit. Each call creates and destroys its own toolkit objects; none throws
// (Md5DigestToString may throw KV_Exception code 2 from the string).
#ifndef QLM_CRYPTO_CRYPTO_HELPERS_H
#define QLM_CRYPTO_CRYPTO_HELPERS_H

#include <stdint.h>

class KV_String;

// MD5 of length bytes into output[16]. Returns 1 on success, else 0 with the
// output untouched.
int Md5Digest(const void* data, uint32_t length, unsigned char* output);

// MD5 applied iterations times (1 or less means once). 1 on success.
int Md5DigestRepeated(const void* data, uint32_t length, unsigned char* output,
                      int32_t iterations);

// As Md5DigestRepeated, into a 16-byte string.
int Md5DigestToString(const void* data, uint32_t length, KV_String& output,
                      int32_t iterations);

// RC4 under key (1 to 256 bytes) of length bytes from source into destination,
// a fresh keystream for every call. Source and destination are the same
// buffer or do not overlap. Returns 1 when all length bytes were written.
int Rc4Decrypt(const void* key, uint32_t keyLength, const void* source,
               uint32_t length, void* destination);

#endif
