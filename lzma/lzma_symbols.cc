// The symbol loop of LzmaDecoder: range decoder, literal coder, length
// coders and distance decoding, with the coder state in local variables.
// Compiled for speed even in the size-optimised stub.
#include "lzma/lzma_symbols.h"


// One bit under probability *p into bit; then at most one input byte.
#define RC_NORMALIZE()                     \
  if (range < kTopValue) {                 \
    if (in == inEnd) goto truncated;       \
    range <<= 8;                           \
    code = (code << 8) | *in++;            \
  }
#define RC_BIT(p, bit)                                                   \
  do {                                                                   \
    uint16_t* const prob_ = (p);                                         \
    const uint32_t value_ = *prob_;                                      \
    const uint32_t bound_ = (range >> kBitModelBits) * value_;           \
    if (code < bound_) {                                                 \
      range = bound_;                                                    \
      *prob_ = static_cast<uint16_t>(value_ + ((kBitModelTotal - value_) >> kMoveBits)); \
      bit = 0;                                                           \
    } else {                                                             \
      range -= bound_;                                                   \
      code -= bound_;                                                    \
      *prob_ = static_cast<uint16_t>(value_ - (value_ >> kMoveBits));    \
      bit = 1;                                                           \
    }                                                                    \
    RC_NORMALIZE();                                                      \
  } while (0)
// A tree of 2^bits leaves under probs[1...], most significant bit first.
#define RC_TREE(probs, bits, result)                  \
  do {                                                \
    uint32_t node_ = 1, b_;                           \
    do {                                              \
      RC_BIT((probs) + node_, b_);                    \
      node_ = (node_ << 1) | b_;                      \
    } while (node_ < (1u << (bits)));                 \
    result = node_ - (1u << (bits));                  \
  } while (0)
// A length coder at base: 0 to 271 (the length minus 2) into result. One
// tree decode serves the three ranges, which keeps the stub small.
#define RC_LENGTH(base, posState, result)                              \
  do {                                                                 \
    uint16_t* tree_ = (base) + kLenLow + ((posState) << 3);            \
    uint32_t bits_ = 3, add_ = 0, choice_;                             \
    RC_BIT((base) + kLenChoice, choice_);                              \
    if (choice_) {                                                     \
      RC_BIT((base) + kLenChoice2, choice_);                           \
      if (!choice_) {                                                  \
        tree_ = (base) + kLenMid + ((posState) << 3);                  \
        add_ = 8;                                                      \
      } else {                                                         \
        tree_ = (base) + kLenHigh;                                     \
        bits_ = 8;                                                     \
        add_ = 16;                                                     \
      }                                                                \
    }                                                                  \
    RC_TREE(tree_, bits_, result);                                     \
    result += add_;                                                    \
  } while (0)

int LzmaDecodeSymbols(LzmaDecoder* d, const unsigned char** inOut,
                                                   const unsigned char* inEnd,
                         const unsigned char* startLimit, int finalInput, uint32_t limit,
                         int expectEnd) {
  const unsigned char* in = *inOut;
  uint32_t range = d->range, code = d->code, state = d->state;
  uint32_t rep0 = d->rep0, rep1 = d->rep1, rep2 = d->rep2, rep3 = d->rep3;
  uint32_t pos = d->pos;
  unsigned char* const window = d->window;
  const uint32_t windowSize = d->windowSize;
  const uint32_t dictionary = d->dictionary;
  uint16_t* const probs = d->probs;
  const uint32_t pbMask = (1u << d->pb) - 1, lpMask = (1u << d->lp) - 1, lc = d->lc;
  const int full = d->full;
  int result = kSymbolsOk;
  uint32_t bit;

  while (pos < limit || expectEnd) {
    if (!finalInput && in >= startLimit) break;
    const uint32_t posState = pos & pbMask;
    RC_BIT(probs + kIsMatch + (state << 4) + posState, bit);
    if (!bit) {
      if (expectEnd) goto corrupt;
      const uint32_t previous = pos ? window[pos - 1] : (full ? window[windowSize - 1] : 0);
      uint16_t* const literal =
          probs + kLiteral + kLiteralCoderSize * (((pos & lpMask) << lc) + (previous >> (8 - lc)));
      uint32_t symbol = 1;
      if (state >= kLiteralStates) {
        // After a match the byte at rep0 steers the first bits, until one
        // differs from it; the rest are plain.
        uint32_t matchByte = window[pos > rep0 ? pos - rep0 - 1 : pos + windowSize - rep0 - 1];
        do {
          const uint32_t matchBit = (matchByte >> 7) & 1;
          matchByte <<= 1;
          RC_BIT(literal + ((1 + matchBit) << 8) + symbol, bit);
          symbol = (symbol << 1) | bit;
          if (matchBit != bit) break;
        } while (symbol < 0x100);
      }
      while (symbol < 0x100) {
        RC_BIT(literal + symbol, bit);
        symbol = (symbol << 1) | bit;
      }
      window[pos++] = static_cast<unsigned char>(symbol);
      state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
      continue;
    }

    uint32_t length;
    RC_BIT(probs + kIsRep + state, bit);
    const uint32_t isRep = bit;
    // How far back a match may reach: the bytes decoded so far, at most the
    // declared dictionary. A window that has wrapped holds at least the
    // dictionary (it is the dictionary rounded up).
    const uint32_t reach = full || pos > dictionary ? dictionary : pos;
    if (isRep) {
      // Earlier matches were checked against a reach no larger than this
      // one; before the first match every distance is one byte back.
      if (expectEnd || reach == 0) goto corrupt;
      RC_BIT(probs + kIsRepG0 + state, bit);
      if (!bit) {
        RC_BIT(probs + kIsRep0Long + (state << 4) + posState, bit);
        if (!bit) {  // one byte from rep0
          state = state < kLiteralStates ? 9 : 11;
          window[pos] = window[pos > rep0 ? pos - rep0 - 1 : pos + windowSize - rep0 - 1];
          ++pos;
          continue;
        }
      } else {
        uint32_t distance;
        RC_BIT(probs + kIsRepG1 + state, bit);
        if (!bit) {
          distance = rep1;
        } else {
          RC_BIT(probs + kIsRepG2 + state, bit);
          if (!bit) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      state = state < kLiteralStates ? 8 : 11;
    } else {
      state = state < kLiteralStates ? 7 : 10;
    }
    RC_LENGTH(probs + (isRep ? kRepLenCoder : kLenCoder), posState, length);
    if (!isRep) {
      uint32_t slot;
      RC_TREE(probs + kSlot + ((length < 3 ? length : 3) << 6), 6, slot);
      uint32_t distance = slot;
      if (slot >= 4) {
        const uint32_t directBits = (slot >> 1) - 1;
        distance = (2 | (slot & 1)) << directBits;
        // The low bits come from a reverse tree (least significant first):
        // all of them for slots below 14, else the last four after the
        // fixed-probability bits.
        uint16_t* reverse = probs + kSpecial + distance - slot - 1;
        uint32_t reverseBits = directBits;
        if (slot >= 14) {
          uint32_t direct = 0;
          for (uint32_t i = directBits - 4; i != 0; --i) {
            range >>= 1;
            // code >= range ? (subtract, 1) : (keep, 0), without a branch.
            code -= range;
            const uint32_t keep = 0u - (code >> 31);
            code += range & keep;
            direct = (direct << 1) + (keep + 1);
            RC_NORMALIZE();
          }
          distance += direct << 4;
          reverse = probs + kAlign;
          reverseBits = 4;
        }
        uint32_t node = 1;
        for (uint32_t i = 0; i < reverseBits; ++i) {
          RC_BIT(reverse + node, bit);
          node = (node << 1) | bit;
          distance |= bit << i;
        }
      }
      if (distance == kEndMarker) {
        result = kSymbolsMarker;
        break;
      }
      if (expectEnd || distance >= reach) goto corrupt;  // distance + 1 bytes back
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = distance;
    }

    length += kMatchMinLength;
    const uint32_t room = limit - pos;
    const uint32_t n = length < room ? length : room;
    d->pendingLength = length - n;
    CopyMatch(window, windowSize, &pos, rep0, n);
  }

  d->range = range;
  d->code = code;
  d->state = state;
  d->rep0 = rep0;
  d->rep1 = rep1;
  d->rep2 = rep2;
  d->rep3 = rep3;
  d->pos = pos;
  *inOut = in;
  return result;

truncated:
corrupt:
  return kLzmaCorrupt;
}

#undef RC_LENGTH
#undef RC_TREE
#undef RC_BIT
#undef RC_NORMALIZE
