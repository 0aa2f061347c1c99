// BlockFingerprint: Horner's rule in four interleaved lanes (each over every
// fourth coefficient, at the point's fourth power), so that the multiplies
// of the lanes overlap; the lanes are joined at the end.
#include "cli/block_fingerprint.h"

#include <string.h>

namespace {

const uint64_t kPrime = (1ull << 61) - 1;

// a * b modulo the prime, not fully reduced: below 2^61 + 8, for any a below
// 2^62 and b below 2^61. 2^61 is 1 modulo the prime, so the bits of the
// product from bit 61 up are added to the bits below.
uint64_t MultiplyMod(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  const uint64_t sum = (static_cast<uint64_t>(product) & kPrime) +
                       static_cast<uint64_t>(product >> 61);
#else
  // Four 32-bit products: a1 b1 2^64 (2^64 is 8 modulo the prime),
  // (a1 b0 + a0 b1) 2^32 and a0 b0.
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t low = a0 * b0, middle = a1 * b0 + a0 * b1;
  const uint64_t sum = ((a1 * b1) << 3) + (middle >> 29) + ((middle & 0x1FFFFFFFu) << 32) +
                       (low & kPrime) + (low >> 61);
#endif
  return (sum & kPrime) + (sum >> 61);
}

uint64_t Reduce(uint64_t x) {  // fully, for x below 2^62
  x = (x & kPrime) + (x >> 61);
  return x >= kPrime ? x - kPrime : x;
}

}  // namespace

BlockFingerprint::BlockFingerprint(uint64_t key) {
  point_[0] = 1;
  point_[1] = Reduce(key >> 2);
  for (int i = 2; i <= 4; ++i) point_[i] = Reduce(MultiplyMod(point_[i - 1], point_[1]));
}

uint64_t BlockFingerprint::Of(const unsigned char* data, size_t n) const {
  const uint64_t step = point_[4];
  uint64_t lane[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (; n - at >= 16; at += 16) {
    uint32_t words[4];
    memcpy(words, data + at, 16);  // the machine's byte order: fingerprints stay in one run
    for (int j = 0; j < 4; ++j) lane[j] = MultiplyMod(lane[j], step) + words[j];
  }
  // The last bytes padded with zeros, the length, then zero words up to a
  // whole number of groups.
  uint32_t tail[8] = {0};
  const size_t left = n - at;
  memcpy(tail, data + at, left);
  tail[(left + 3) / 4] = static_cast<uint32_t>(n);
  const int groups = (left + 3) / 4 + 1 > 4 ? 2 : 1;
  for (int g = 0; g < groups; ++g)
    for (int j = 0; j < 4; ++j) lane[j] = MultiplyMod(lane[j], step) + tail[4 * g + j];
  uint64_t value = 0;
  for (int j = 0; j < 4; ++j) value = Reduce(value + MultiplyMod(lane[j], point_[3 - j]));
  return value;
}
