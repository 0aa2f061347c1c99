// RC4 core: the key schedule and the keystream applied to data.
#include "crypto/ct_rc4.h"

#include <string.h>

void CtRC4Setup(CtRC4Context* context, const unsigned char* key,
                uint32_t length) {
  context->active = 1;
  context->i = 0;
  context->j = 0;
  unsigned char* S = context->S;
  for (int k = 0; k < 256; ++k) S[k] = (unsigned char)k;
  unsigned char t = 0;
  uint32_t p = 0;
  for (int k = 0; k < 256; ++k) {
    unsigned char s = S[k];
    t = (unsigned char)(t + s + key[p]);
    S[k] = S[t];
    S[t] = s;
    if (++p == length) p = 0;
  }
}

// One keystream byte, shifted into place k of a little-endian word; i and j
// wrap at 256 by their type.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define QLM_RC4_SHIFT(k) (56 - 8 * (k))
#else
#define QLM_RC4_SHIFT(k) (8 * (k))
#endif
#define QLM_RC4_BYTE(k)                                          \
  {                                                              \
    i = (unsigned char)(i + 1);                                  \
    unsigned char si = S[i];                                     \
    j = (unsigned char)(j + si);                                 \
    unsigned char sj = S[j];                                     \
    S[i] = sj;                                                   \
    S[j] = si;                                                   \
    stream |= (uint64_t)S[(unsigned char)(si + sj)] << QLM_RC4_SHIFT(k); \
  }

void CtRC4Process(CtRC4Context* context, unsigned char* output,
                  const unsigned char* input, uint32_t n) {
  unsigned char i = (unsigned char)context->i;
  unsigned char j = (unsigned char)context->j;
  unsigned char* S = context->S;
  // Eight keystream bytes per pass, XORed into the data as one word.
  while (n >= 8) {
    uint64_t stream = 0;
    QLM_RC4_BYTE(0) QLM_RC4_BYTE(1) QLM_RC4_BYTE(2) QLM_RC4_BYTE(3)
    QLM_RC4_BYTE(4) QLM_RC4_BYTE(5) QLM_RC4_BYTE(6) QLM_RC4_BYTE(7)
    uint64_t word;
    memcpy(&word, input, 8);
    word ^= stream;
    memcpy(output, &word, 8);
    input += 8;
    output += 8;
    n -= 8;
  }
  for (; n > 0; --n) {
    uint64_t stream = 0;
    QLM_RC4_BYTE(0)
    *output++ = (unsigned char)(*input++ ^ (unsigned char)stream);
  }
  context->i = i;
  context->j = j;
}
