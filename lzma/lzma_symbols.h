// Internals shared by LzmaDecoder's two halves: the probability layout and
// constants of the coding, the match copy, and the symbol loop (kept in a
// file of its own so that it alone is compiled for speed in the stub).
#ifndef QLM_LZMA_LZMA_SYMBOLS_H
#define QLM_LZMA_LZMA_SYMBOLS_H

#include <stdint.h>
#include <string.h>

#include "lzma/lzma_decoder.h"

enum : uint32_t {
  kTopValue = 1u << 24,  // the range is kept at or above this
  kBitModelBits = 11,
  kBitModelTotal = 1u << kBitModelBits,
  kMoveBits = 5,
  kStates = 12,
  kLiteralStates = 7,  // states below this follow a literal
  kPosStatesMax = 16,
  kMatchMinLength = 2,
  kEndMarker = 0xFFFFFFFFu,
  kWindowGranule = 4096,  // window sizes are multiples of this (and of 2^pb, 2^lp)

  // Probability layout. A length coder: choice, choice2, 16 low trees of 8,
  // 16 middle trees of 8, one high tree of 256.
  kLenChoice = 0,
  kLenChoice2 = 1,
  kLenLow = 2,
  kLenMid = kLenLow + kPosStatesMax * 8,
  kLenHigh = kLenMid + kPosStatesMax * 8,
  kLenCoderSize = kLenHigh + 256,

  kIsMatch = 0,
  kIsRep = kIsMatch + kStates * kPosStatesMax,
  kIsRepG0 = kIsRep + kStates,
  kIsRepG1 = kIsRepG0 + kStates,
  kIsRepG2 = kIsRepG1 + kStates,
  kIsRep0Long = kIsRepG2 + kStates,
  kSlot = kIsRep0Long + kStates * kPosStatesMax,  // 4 trees of 64
  kSpecial = kSlot + 4 * 64,                      // distances of slots 4 to 13
  kAlign = kSpecial + 114,
  kLenCoder = kAlign + 16,
  kRepLenCoder = kLenCoder + kLenCoderSize,
  kLiteral = kRepLenCoder + kLenCoderSize,  // 0x300 per literal context
  kLiteralCoderSize = 0x300,
};

// What one run of the symbol loop ended with.
enum { kSymbolsOk = 100, kSymbolsMarker = 101, kNeedInput = 102 };

// Copies n bytes of a match at distance rep0 + 1 to window[*pos...], wrapping
// the source at the window's end. The caller keeps *pos + n within the window.
inline void CopyMatch(unsigned char* window, uint32_t windowSize, uint32_t* pos,
                      uint32_t rep0, uint32_t n) {
  uint32_t to = *pos;
  uint32_t from = to > rep0 ? to - rep0 - 1 : to + windowSize - rep0 - 1;
  *pos = to + n;
  if (rep0 + 1 >= n && n <= windowSize - from) {
    // No byte is copied that this copy wrote. Across the wrap the source
    // may lie just after the destination, where a forward move is right.
    memmove(window + to, window + from, n);
    return;
  }
  do {
    window[to++] = window[from++];
    if (from == windowSize) from = 0;
  } while (--n);
}

// Decodes symbols from *inOut (bounded by inEnd) into the window until pos
// reaches limit. Unless finalInput, a symbol is started only while *inOut is
// below startLimit, which leaves room for the longest symbol. With expectEnd
// the output is complete and exactly one symbol, the end marker, may follow.
// Returns kSymbolsOk, kSymbolsMarker or kLzmaCorrupt.
int LzmaDecodeSymbols(LzmaDecoder* d, const unsigned char** inOut, const unsigned char* inEnd,
                      const unsigned char* startLimit, int finalInput, uint32_t limit,
                      int expectEnd);

#endif
