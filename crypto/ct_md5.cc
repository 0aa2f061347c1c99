// MD5 (RFC 1321) core: the block function, buffering and padding.
#include "crypto/ct_md5.h"

#include <string.h>

namespace {

// Message word k of a block, little-endian. On little-endian CPUs the copy
// compiles to one plain load; it keeps unaligned input safe.
inline uint32_t Word(const unsigned char* p, int k) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Copying into a local avoids an unaligned load; on this branch host order already is the
  // little-endian order the message words use.
  uint32_t v;
  memcpy(&v, p + 4 * k, 4);
  return v;
#else
  // Assembles the word byte by byte, giving the same value on any byte order.
  p += 4 * k;
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
         ((uint32_t)p[3] << 24);
#endif
}

// Stores v little-endian; used for both the bit count and the digest words.
inline void PutWord(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

// s is 4..23 at every call (the round shifts), so neither shift count reaches 32.
inline uint32_t Rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

}  // namespace

// The four round functions. F and G are written so that each needs one
// operation less than the textbook form; G's two terms are added
// separately because they do not overlap (more parallel work per step).
#define QLM_MD5_F(a, b, c, d, x, t, s)    \
  a += (d ^ (b & (c ^ d))) + (x) + (t); \
  a = Rotl(a, s) + b;
#define QLM_MD5_G(a, b, c, d, x, t, s)           \
  a += (c & ~d) + (x) + (t) + (b & d);         \
  a = Rotl(a, s) + b;
#define QLM_MD5_H(a, b, c, d, x, t, s) \
  a += (b ^ c ^ d) + (x) + (t);      \
  a = Rotl(a, s) + b;
#define QLM_MD5_I(a, b, c, d, x, t, s) \
  a += (c ^ (b | ~d)) + (x) + (t);   \
  a = Rotl(a, s) + b;

// state is read into locals once and written back once, so a multi-block call touches it only at
// the ends; blocks = 0 leaves state unchanged.
void CtMD5Blocks(uint32_t* state, const unsigned char* p, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // p advances 64 bytes per block, so the input must hold blocks * 64 bytes.
  for (; blocks > 0; --blocks, p += 64) {
    // The block's starting values are kept for the feed-forward after the 64 steps.
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    // Each step updates one word while the roles rotate a, d, c, b; round one reads message words
    // 0..15 in order, later rounds in the permuted orders shown.
    QLM_MD5_F(a, b, c, d, Word(p, 0), 0xd76aa478, 7)
    QLM_MD5_F(d, a, b, c, Word(p, 1), 0xe8c7b756, 12)
    QLM_MD5_F(c, d, a, b, Word(p, 2), 0x242070db, 17)
    QLM_MD5_F(b, c, d, a, Word(p, 3), 0xc1bdceee, 22)
    QLM_MD5_F(a, b, c, d, Word(p, 4), 0xf57c0faf, 7)
    QLM_MD5_F(d, a, b, c, Word(p, 5), 0x4787c62a, 12)
    QLM_MD5_F(c, d, a, b, Word(p, 6), 0xa8304613, 17)
    QLM_MD5_F(b, c, d, a, Word(p, 7), 0xfd469501, 22)
    QLM_MD5_F(a, b, c, d, Word(p, 8), 0x698098d8, 7)
    QLM_MD5_F(d, a, b, c, Word(p, 9), 0x8b44f7af, 12)
    QLM_MD5_F(c, d, a, b, Word(p, 10), 0xffff5bb1, 17)
    QLM_MD5_F(b, c, d, a, Word(p, 11), 0x895cd7be, 22)
    QLM_MD5_F(a, b, c, d, Word(p, 12), 0x6b901122, 7)
    QLM_MD5_F(d, a, b, c, Word(p, 13), 0xfd987193, 12)
    QLM_MD5_F(c, d, a, b, Word(p, 14), 0xa679438e, 17)
    QLM_MD5_F(b, c, d, a, Word(p, 15), 0x49b40821, 22)

    QLM_MD5_G(a, b, c, d, Word(p, 1), 0xf61e2562, 5)
    QLM_MD5_G(d, a, b, c, Word(p, 6), 0xc040b340, 9)
    QLM_MD5_G(c, d, a, b, Word(p, 11), 0x265e5a51, 14)
    QLM_MD5_G(b, c, d, a, Word(p, 0), 0xe9b6c7aa, 20)
    QLM_MD5_G(a, b, c, d, Word(p, 5), 0xd62f105d, 5)
    QLM_MD5_G(d, a, b, c, Word(p, 10), 0x02441453, 9)
    QLM_MD5_G(c, d, a, b, Word(p, 15), 0xd8a1e681, 14)
    QLM_MD5_G(b, c, d, a, Word(p, 4), 0xe7d3fbc8, 20)
    QLM_MD5_G(a, b, c, d, Word(p, 9), 0x21e1cde6, 5)
    QLM_MD5_G(d, a, b, c, Word(p, 14), 0xc33707d6, 9)
    QLM_MD5_G(c, d, a, b, Word(p, 3), 0xf4d50d87, 14)
    QLM_MD5_G(b, c, d, a, Word(p, 8), 0x455a14ed, 20)
    QLM_MD5_G(a, b, c, d, Word(p, 13), 0xa9e3e905, 5)
    QLM_MD5_G(d, a, b, c, Word(p, 2), 0xfcefa3f8, 9)
    QLM_MD5_G(c, d, a, b, Word(p, 7), 0x676f02d9, 14)
    QLM_MD5_G(b, c, d, a, Word(p, 12), 0x8d2a4c8a, 20)

    QLM_MD5_H(a, b, c, d, Word(p, 5), 0xfffa3942, 4)
    QLM_MD5_H(d, a, b, c, Word(p, 8), 0x8771f681, 11)
    QLM_MD5_H(c, d, a, b, Word(p, 11), 0x6d9d6122, 16)
    QLM_MD5_H(b, c, d, a, Word(p, 14), 0xfde5380c, 23)
    QLM_MD5_H(a, b, c, d, Word(p, 1), 0xa4beea44, 4)
    QLM_MD5_H(d, a, b, c, Word(p, 4), 0x4bdecfa9, 11)
    QLM_MD5_H(c, d, a, b, Word(p, 7), 0xf6bb4b60, 16)
    QLM_MD5_H(b, c, d, a, Word(p, 10), 0xbebfbc70, 23)
    QLM_MD5_H(a, b, c, d, Word(p, 13), 0x289b7ec6, 4)
    QLM_MD5_H(d, a, b, c, Word(p, 0), 0xeaa127fa, 11)
    QLM_MD5_H(c, d, a, b, Word(p, 3), 0xd4ef3085, 16)
    QLM_MD5_H(b, c, d, a, Word(p, 6), 0x04881d05, 23)
    QLM_MD5_H(a, b, c, d, Word(p, 9), 0xd9d4d039, 4)
    QLM_MD5_H(d, a, b, c, Word(p, 12), 0xe6db99e5, 11)
    QLM_MD5_H(c, d, a, b, Word(p, 15), 0x1fa27cf8, 16)
    QLM_MD5_H(b, c, d, a, Word(p, 2), 0xc4ac5665, 23)

    QLM_MD5_I(a, b, c, d, Word(p, 0), 0xf4292244, 6)
    QLM_MD5_I(d, a, b, c, Word(p, 7), 0x432aff97, 10)
    QLM_MD5_I(c, d, a, b, Word(p, 14), 0xab9423a7, 15)
    QLM_MD5_I(b, c, d, a, Word(p, 5), 0xfc93a039, 21)
    QLM_MD5_I(a, b, c, d, Word(p, 12), 0x655b59c3, 6)
    QLM_MD5_I(d, a, b, c, Word(p, 3), 0x8f0ccc92, 10)
    QLM_MD5_I(c, d, a, b, Word(p, 10), 0xffeff47d, 15)
    QLM_MD5_I(b, c, d, a, Word(p, 1), 0x85845dd1, 21)
    QLM_MD5_I(a, b, c, d, Word(p, 8), 0x6fa87e4f, 6)
    QLM_MD5_I(d, a, b, c, Word(p, 15), 0xfe2ce6e0, 10)
    QLM_MD5_I(c, d, a, b, Word(p, 6), 0xa3014314, 15)
    QLM_MD5_I(b, c, d, a, Word(p, 13), 0x4e0811a1, 21)
    QLM_MD5_I(a, b, c, d, Word(p, 4), 0xf7537e82, 6)
    QLM_MD5_I(d, a, b, c, Word(p, 11), 0xbd3af235, 10)
    QLM_MD5_I(c, d, a, b, Word(p, 2), 0x2ad7d2bb, 15)
    QLM_MD5_I(b, c, d, a, Word(p, 9), 0xeb86d391, 21)

    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  // Written back only after the last block.
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

void CtMD5Init(CtMD5Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  // A zero count also means no pending bytes in the buffer.
  context->count[0] = 0;
  context->count[1] = 0;
}

void CtMD5Update(CtMD5Context* context, const void* data, uint32_t n) {
  const unsigned char* input = static_cast<const unsigned char*>(data);
  // index is the number of bytes already buffered: the byte count mod 64. Example: after 70 bytes
  // count[0] = 560, 560 >> 3 = 70, 70 & 63 = 6.
  uint32_t index = (context->count[0] >> 3) & 63;
  // n << 3 drops the top three bits of n; they reach the high word below as n >> 29, so the 64-bit
  // bit count stays exact.
  uint32_t bits = n << 3;
  context->count[0] += bits;
  // A wrapped low word is smaller than what was added, which signals a carry into the high word.
  if (context->count[0] < bits) context->count[1]++;
  context->count[1] += n >> 29;

  // partLength bytes complete the buffered block. Example: index 6 gives 58; a 50-byte update only
  // buffers, one of 58 or more compresses.
  uint32_t partLength = 64 - index;
  if (n < partLength) {
    // Skipping memcpy for n = 0 means data is not read at all.
    if (n > 0) memcpy(context->buffer + index, input, n);
    return;
  }
  uint32_t i = 0;
  // With an empty buffer nothing needs copying and blocks go straight from input.
  if (index > 0) {
    memcpy(context->buffer + index, input, partLength);
    CtMD5Blocks(context->state, context->buffer, 1);
    i = partLength;
  }
  // Whole blocks straight from the caller's memory, in one call.
  uint32_t blocks = (n - i) / 64;
  // blocks may be 0 here, which CtMD5Blocks accepts.
  CtMD5Blocks(context->state, input + i, blocks);
  i += blocks * 64;
  // The tail, under 64 bytes, starts a fresh buffer at offset 0.
  if (n > i) memcpy(context->buffer, input + i, n - i);
}

void CtMD5Final(CtMD5Context* context, unsigned char* digest) {
  unsigned char bits[8];
  // The bit count is captured before padding, since the padding updates advance it.
  PutWord(bits, context->count[0]);
  PutWord(bits + 4, context->count[1]);
  // The padding: 0x80, then zeros up to 56 bytes into a block. Fed a byte
  // at a time (once a digest), so the image carries no block of zeros.
  unsigned char pad = 0x80;
  // The first pass feeds 0x80 and later passes zeros, 1 to 64 passes in all. Example: 60 bytes
  // pending; 0x80 makes 61, zeros run to 64 (block compressed), then on to 56 in the next block,
  // 60 passes.
  do {
    CtMD5Update(context, &pad, 1);
    pad = 0;
  } while (((context->count[0] >> 3) & 63) != 56);
  // The 8 count bytes bring the block to 64 and force the last compression.
  CtMD5Update(context, bits, 8);
  for (int k = 0; k < 4; ++k) PutWord(digest + 4 * k, context->state[k]);
  // The chaining values are replaced, so the context is ready for a new message.
  CtMD5Init(context);
}
