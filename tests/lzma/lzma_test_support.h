// Test support for the LZMA decoder: raw streams made by liblzma (the
// reference encoder), sample inputs, and decoding in chosen piece sizes.
#ifndef QLM_TESTS_LZMA_LZMA_TEST_SUPPORT_H
#define QLM_TESTS_LZMA_LZMA_TEST_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

struct EncodeOptions {
  uint32_t lc = 3, lp = 0, pb = 2;
  uint32_t dictionary = 1 << 20;
  uint32_t preset = 6;
  bool x86 = false;
  bool endMarker = true;  // false: the size is known, no marker is written
};

struct Encoded {
  Bytes stream;
  unsigned char properties[5];
};

// Raw LZMA1 of data (behind the x86 filter when asked) from liblzma.
Encoded EncodeRaw(const Bytes& data, const EncodeOptions& options);

// Deterministic sample inputs.
Bytes RandomBytes(size_t n, uint32_t seed);
Bytes TextBytes(size_t n, uint32_t seed);       // words, lines, punctuation
Bytes RunBytes(size_t n);                       // long runs of a few values
Bytes ReadFileBytes(const std::string& path);   // empty when unreadable

// Decodes through LzmaDecoderRun, offering at most inPiece input bytes and
// outPiece output bytes per call. Returns the last status; output in *out.
int DecodeInPieces(const Encoded& e, uint64_t unpackSize, size_t inPiece, size_t outPiece,
                   Bytes* out, uint32_t maxDictionary = 1u << 28);

#endif
