// BlockFingerprint: a keyed 64-bit fingerprint of a block of bytes, which
// tells whether bytes read again are the bytes read before. The block, read
// as 32-bit words w1..wN (the last one padded with zero bytes) followed by
// its length in bytes, gives the coefficients of a polynomial, evaluated
// modulo the prime 2^61 - 1 at a point that the key chooses. Two different
// blocks of the same length agree at no more than N + 4 of the 2^61 - 1
// points, so for blocks of up to 1 MiB a change made without knowing the key
// keeps the fingerprint with a probability below 2^-42.
#ifndef QLM_CLI_BLOCK_FINGERPRINT_H
#define QLM_CLI_BLOCK_FINGERPRINT_H

#include <stddef.h>
#include <stdint.h>

class BlockFingerprint {
 public:
  // The point is key modulo 2^61 - 1: key should be 64 random bits.
  explicit BlockFingerprint(uint64_t key);
  // The fingerprint of n bytes (n below 4 GiB), a value below 2^61 - 1.
  uint64_t Of(const unsigned char* data, size_t n) const;

 private:
  uint64_t point_[5];  // the point's powers 0 to 4
};

#endif
