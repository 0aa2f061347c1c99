// LzmaDecoder: range decoder, literal coder, length coders and distance
// decoding of the LZMA1 coding, in one loop that keeps the coder state in
// local variables; input in pieces through a small carry buffer, output
// through a circular window.
#include "lzma/lzma_decoder.h"

#include <stdlib.h>
#include <string.h>

namespace {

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

uint32_t RoundToGranule(uint64_t n) {
  if (n < kWindowGranule) return kWindowGranule;
  return static_cast<uint32_t>((n + kWindowGranule - 1) / kWindowGranule * kWindowGranule);
}

}  // namespace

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
// A length coder at base: 0 to 271 (the length minus 2) into result.
#define RC_LENGTH(base, posState, result)                              \
  do {                                                                 \
    uint32_t choice_;                                                  \
    RC_BIT((base) + kLenChoice, choice_);                              \
    if (!choice_) {                                                    \
      RC_TREE((base) + kLenLow + ((posState) << 3), 3, result);        \
    } else {                                                           \
      RC_BIT((base) + kLenChoice2, choice_);                           \
      if (!choice_) {                                                  \
        RC_TREE((base) + kLenMid + ((posState) << 3), 3, result);      \
        result += 8;                                                   \
      } else {                                                         \
        RC_TREE((base) + kLenHigh, 8, result);                         \
        result += 16;                                                  \
      }                                                                \
    }                                                                  \
  } while (0)

// Decodes symbols from *inOut (bounded by inEnd) into the window until pos
// reaches limit. Unless finalInput, a symbol is started only while *inOut is
// below startLimit, which leaves room for the longest symbol. With expectEnd
// the output is complete and exactly one symbol, the end marker, may follow.
static int DecodeSymbols(LzmaDecoder* d, const unsigned char** inOut, const unsigned char* inEnd,
                         const unsigned char* startLimit, int finalInput, uint32_t limit,
                         int expectEnd) {
  const unsigned char* in = *inOut;
  uint32_t range = d->range, code = d->code, state = d->state;
  uint32_t rep0 = d->rep0, rep1 = d->rep1, rep2 = d->rep2, rep3 = d->rep3;
  uint32_t pos = d->pos;
  unsigned char* const window = d->window;
  const uint32_t windowSize = d->windowSize;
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
      if (state < kLiteralStates) {
        do {
          RC_BIT(literal + symbol, bit);
          symbol = (symbol << 1) | bit;
        } while (symbol < 0x100);
      } else {
        // After a match the byte at rep0 steers the first bits, until one
        // differs from it.
        uint32_t matchByte = window[pos > rep0 ? pos - rep0 - 1 : pos + windowSize - rep0 - 1];
        do {
          const uint32_t matchBit = (matchByte >> 7) & 1;
          matchByte <<= 1;
          RC_BIT(literal + ((1 + matchBit) << 8) + symbol, bit);
          symbol = (symbol << 1) | bit;
          if (matchBit != bit) {
            while (symbol < 0x100) {
              RC_BIT(literal + symbol, bit);
              symbol = (symbol << 1) | bit;
            }
            break;
          }
        } while (symbol < 0x100);
      }
      window[pos++] = static_cast<unsigned char>(symbol);
      state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
      continue;
    }

    uint32_t length;
    RC_BIT(probs + kIsRep + state, bit);
    if (bit) {
      if (expectEnd || (pos == 0 && !full)) goto corrupt;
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
      RC_LENGTH(probs + kRepLenCoder, posState, length);
      state = state < kLiteralStates ? 8 : 11;
    } else {
      RC_LENGTH(probs + kLenCoder, posState, length);
      state = state < kLiteralStates ? 7 : 10;
      uint32_t slot;
      RC_TREE(probs + kSlot + ((length < 3 ? length : 3) << 6), 6, slot);
      uint32_t distance = slot;
      if (slot >= 4) {
        const uint32_t directBits = (slot >> 1) - 1;
        distance = (2 | (slot & 1)) << directBits;
        if (slot < 14) {
          // Reverse tree: least significant bit first.
          uint16_t* const special = probs + kSpecial + distance - slot - 1;
          uint32_t node = 1;
          for (uint32_t i = 0; i < directBits; ++i) {
            RC_BIT(special + node, bit);
            node = (node << 1) | bit;
            distance |= bit << i;
          }
        } else {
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
          uint32_t node = 1;
          for (uint32_t i = 0; i < 4; ++i) {
            RC_BIT(probs + kAlign + node, bit);
            node = (node << 1) | bit;
            distance |= bit << i;
          }
        }
      }
      if (distance == kEndMarker) {
        result = kSymbolsMarker;
        break;
      }
      if (expectEnd || distance >= (full ? windowSize : pos)) goto corrupt;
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

int LzmaDecoderInit(LzmaDecoder* d, const unsigned char* properties, uint32_t maxDictionary,
                    uint64_t packSize, uint64_t unpackSize) {
  memset(d, 0, sizeof *d);
  d->status = kLzmaBadProperties;
  uint32_t p = properties[0];
  if (p >= 9 * 5 * 5) return d->status;
  d->lc = p % 9;
  p /= 9;
  d->lp = p % 5;
  d->pb = p / 5;
  const uint32_t dictionary = static_cast<uint32_t>(properties[1]) |
                              (static_cast<uint32_t>(properties[2]) << 8) |
                              (static_cast<uint32_t>(properties[3]) << 16) |
                              (static_cast<uint32_t>(properties[4]) << 24);
  d->status = kLzmaDictTooLarge;
  if (dictionary > maxDictionary) return d->status;

  // No distance can reach past the bytes decoded so far, so a short stream
  // needs no more window than its own size.
  d->windowSize = RoundToGranule(dictionary < unpackSize ? dictionary : unpackSize);
  const size_t probCount = kLiteral + (static_cast<size_t>(kLiteralCoderSize) << (d->lc + d->lp));
  d->status = kLzmaNoMemory;
  d->probs = static_cast<uint16_t*>(malloc(probCount * sizeof(uint16_t)));
  d->window = static_cast<unsigned char*>(malloc(d->windowSize));
  if (!d->probs || !d->window) {
    LzmaDecoderFree(d);
    return kLzmaNoMemory;
  }
  for (size_t i = 0; i < probCount; ++i) d->probs[i] = kBitModelTotal / 2;
  d->packSize = packSize;
  d->unpackSize = unpackSize;
  d->range = 0xFFFFFFFFu;
  d->status = kLzmaOk;
  return kLzmaOk;
}

void LzmaDecoderFree(LzmaDecoder* d) {
  free(d->probs);
  free(d->window);
  d->probs = 0;
  d->window = 0;
}

// The five bytes that start the range coder: a zero, then the code.
static int StartCoder(LzmaDecoder* d, const unsigned char* bytes) {
  if (bytes[0] != 0) return kLzmaCorrupt;
  d->code = (static_cast<uint32_t>(bytes[1]) << 24) | (static_cast<uint32_t>(bytes[2]) << 16) |
            (static_cast<uint32_t>(bytes[3]) << 8) | bytes[4];
  d->started = 1;
  return kSymbolsOk;
}

// Decodes what the input allows towards limit. avail is at most what is left
// of the stream; *taken receives how many of its bytes were used (copied to
// the carry or decoded). Returns kSymbolsOk, kSymbolsMarker, kNeedInput (all
// of avail absorbed, nothing decoded) or kLzmaCorrupt.
static int Feed(LzmaDecoder* d, const unsigned char* in, size_t avail, size_t* taken,
                uint32_t limit, int expectEnd) {
  const uint64_t left = d->packSize - d->packSeen;
  *taken = 0;
  if (d->carryLength == 0 && d->started && (avail >= kLzmaMaxSymbolInput || avail == left)) {
    const unsigned char* p = in;
    const int final = avail == left;
    if (expectEnd && avail == 0) return kSymbolsOk;  // nothing left: no marker
    const int r = DecodeSymbols(d, &p, in + avail, in + avail - (final ? 0 : kLzmaMaxSymbolInput - 1),
                                final, limit, expectEnd);
    *taken = static_cast<size_t>(p - in);
    d->packSeen += *taken;
    return r;
  }

  // Through the carry: the bytes kept from before, topped up from in.
  const uint32_t old = d->carryLength;
  const uint32_t room = sizeof d->carry - old;
  const uint32_t n = avail < room ? static_cast<uint32_t>(avail) : room;
  memcpy(d->carry + old, in, n);
  const uint32_t total = old + n;
  const int final = n == left;
  if (!final && total < kLzmaMaxSymbolInput) {
    d->carryLength = total;
    d->packSeen += n;
    *taken = n;
    return kNeedInput;
  }
  const unsigned char* p = d->carry;
  int r = kSymbolsOk;
  if (!d->started) {
    if (total < 5) return kLzmaCorrupt;  // final, and too short for the coder
    r = StartCoder(d, p);
    if (r != kSymbolsOk) return r;
    p += 5;
  }
  // Stop once the carried bytes are used up: the rest is read in place.
  const uint32_t stop = final ? total : (old < total - (kLzmaMaxSymbolInput - 1)
                                             ? old : total - (kLzmaMaxSymbolInput - 1));
  if ((final && !(expectEnd && p == d->carry + total)) || p < d->carry + stop)
    r = DecodeSymbols(d, &p, d->carry + total, d->carry + stop, final, limit, expectEnd);
  if (r == kLzmaCorrupt) return r;
  const uint32_t used = static_cast<uint32_t>(p - d->carry);
  if (used >= old && !final) {
    d->carryLength = 0;
    *taken = used - old;
  } else {
    memmove(d->carry, p, total - used);
    d->carryLength = total - used;
    *taken = n;
  }
  d->packSeen += *taken;
  return r;
}

// Output complete: the input must end here, or hold just the end marker.
static int Finish(LzmaDecoder* d, const unsigned char* in, size_t avail, size_t* taken) {
  *taken = 0;
  if (d->pendingLength) return kLzmaCorrupt;  // a match ran past the end
  for (;;) {
    if (d->started && d->carryLength == 0 && d->packSeen == d->packSize)
      return d->code == 0 ? kLzmaFinished : kLzmaCorrupt;
    size_t used;
    const int r = Feed(d, in + *taken, avail - *taken, &used, d->pos, 1);
    *taken += used;
    if (r == kNeedInput) return kLzmaOk;
    if (r == kLzmaCorrupt) return r;
    if (r == kSymbolsMarker) {
      const bool exact = d->carryLength == 0 && d->packSeen == d->packSize && d->code == 0;
      return exact ? kLzmaFinished : kLzmaCorrupt;
    }
  }
}

int LzmaDecoderRun(LzmaDecoder* d, const unsigned char* in, size_t* inLength,
                   unsigned char* out, size_t* outLength) {
  size_t avail = *inLength;
  const size_t capacity = *outLength;
  size_t taken = 0, written = 0;
  *inLength = 0;
  *outLength = 0;
  if (d->status != kLzmaOk) return d->status;
  // Bytes past the stream's declared size are not the stream's.
  if (avail > d->packSize - d->packSeen) avail = static_cast<size_t>(d->packSize - d->packSeen);

  int status = kLzmaOk;
  for (;;) {
    if (d->flushed < d->pos) {
      const size_t ready = d->pos - d->flushed;
      const size_t n = ready < capacity - written ? ready : capacity - written;
      memcpy(out + written, d->window + d->flushed, n);
      d->flushed += static_cast<uint32_t>(n);
      written += n;
      if (d->flushed < d->pos) break;
    }
    if (d->unpacked == d->unpackSize) {
      size_t used;
      status = Finish(d, in + taken, avail - taken, &used);
      taken += used;
      break;
    }
    if (written == capacity) break;
    if (d->pos == d->windowSize) {
      d->pos = 0;
      d->flushed = 0;
      d->full = 1;
    }
    uint64_t span = d->windowSize - d->pos;
    if (span > capacity - written) span = capacity - written;
    if (span > d->unpackSize - d->unpacked) span = d->unpackSize - d->unpacked;
    const uint32_t limit = d->pos + static_cast<uint32_t>(span);
    const uint32_t before = d->pos;
    if (d->pendingLength) {
      const uint32_t n = d->pendingLength < limit - before ? d->pendingLength : limit - before;
      CopyMatch(d->window, d->windowSize, &d->pos, d->rep0, n);
      d->pendingLength -= n;
      d->unpacked += n;
      continue;
    }
    size_t used;
    const int r = Feed(d, in + taken, avail - taken, &used, limit, 0);
    taken += used;
    d->unpacked += d->pos - before;
    if (r == kNeedInput) break;
    if (r == kLzmaCorrupt || r == kSymbolsMarker) {  // a marker here ends the stream early
      status = kLzmaCorrupt;
      break;
    }
  }
  d->status = status;
  *inLength = taken;
  *outLength = written;
  return status;
}
