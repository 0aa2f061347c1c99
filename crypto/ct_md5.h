// MD5 (RFC 1321) core: context, init, update, final and the block function.
#ifndef QLM_CRYPTO_CT_MD5_H
#define QLM_CRYPTO_CT_MD5_H

#include <stddef.h>
#include <stdint.h>

// 88 bytes: chaining values A..D, the 64-bit bit count (low word first) and
// the pending partial block. Pending bytes = (count[0] >> 3) mod 64.
struct CtMD5Context {
  uint32_t state[4];
  uint32_t count[2];
  unsigned char buffer[64];
};

// Sets the initial chaining values and a zero count.
void CtMD5Init(CtMD5Context* context);

// Feeds n bytes; whole blocks are compressed straight from data.
void CtMD5Update(CtMD5Context* context, const void* data, uint32_t n);

// Writes the 16-byte digest and re-initialises the context.
void CtMD5Final(CtMD5Context* context, unsigned char* digest);

// Compresses blocks consecutive 64-byte blocks into state.
void CtMD5Blocks(uint32_t* state, const unsigned char* data, size_t blocks);

#endif
