// RC4 core: the key schedule and the keystream applied to data.
#ifndef QLM_CRYPTO_CT_RC4_H
#define QLM_CRYPTO_CT_RC4_H

#include <stdint.h>

// 268 bytes: active flag (1 after key setup, 0 after final), the indexes i
// and j (0..255) and the permutation S.
struct CtRC4Context {
  uint32_t active;
  uint32_t i;
  uint32_t j;
  unsigned char S[256];
};

// Runs the key schedule with key bytes used cyclically (1 <= length <= 256)
// and makes the context active with i = j = 0.
void CtRC4Setup(CtRC4Context* context, const unsigned char* key,
                uint32_t length);

// XORs n bytes of keystream into input, writing output; the keystream
// continues across calls. output == input is allowed, other overlaps not.
void CtRC4Process(CtRC4Context* context, unsigned char* output,
                  const unsigned char* input, uint32_t n);

#endif
