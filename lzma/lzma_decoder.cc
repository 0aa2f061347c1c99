// LzmaDecoder: set-up, input in pieces through a small carry buffer, output
// through a circular window, and the exact end; the symbols themselves are
// decoded in lzma_symbols.cc.
#include "lzma/lzma_decoder.h"

#include <stdlib.h>
#include <string.h>

#include "lzma/lzma_symbols.h"

namespace {

uint32_t RoundToGranule(uint64_t n) {
  if (n < kWindowGranule) return kWindowGranule;
  return static_cast<uint32_t>((n + kWindowGranule - 1) / kWindowGranule * kWindowGranule);
}


}  // namespace


// Prepares d, whose buffers (with their capacities) are the only fields
// set, for a new stream; a buffer that is too small is replaced.
static int Setup(LzmaDecoder* d, const unsigned char* properties, uint32_t maxDictionary,
                 uint64_t packSize, uint64_t unpackSize) {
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
  d->dictionary = dictionary;
  const size_t probCount = kLiteral + (static_cast<size_t>(kLiteralCoderSize) << (d->lc + d->lp));
  if (probCount > d->probsCapacity) {
    free(d->probs);
    d->probs = static_cast<uint16_t*>(malloc(probCount * sizeof(uint16_t)));
    d->probsCapacity = d->probs ? probCount : 0;
  }
  if (d->windowSize > d->windowCapacity) {
    free(d->window);
    d->window = static_cast<unsigned char*>(malloc(d->windowSize));
    d->windowCapacity = d->window ? d->windowSize : 0;
  }
  if (!d->probs || !d->window) {
    LzmaDecoderFree(d);
    return d->status = kLzmaNoMemory;
  }
  for (size_t i = 0; i < probCount; ++i) d->probs[i] = kBitModelTotal / 2;
  d->packSize = packSize;
  d->unpackSize = unpackSize;
  d->range = 0xFFFFFFFFu;
  d->status = kLzmaOk;
  return kLzmaOk;
}

int LzmaDecoderInit(LzmaDecoder* d, const unsigned char* properties, uint32_t maxDictionary,
                    uint64_t packSize, uint64_t unpackSize) {
  memset(d, 0, sizeof *d);
  return Setup(d, properties, maxDictionary, packSize, unpackSize);
}

int LzmaDecoderRestart(LzmaDecoder* d, const unsigned char* properties, uint32_t maxDictionary,
                       uint64_t packSize, uint64_t unpackSize) {
  uint16_t* probs = d->probs;
  unsigned char* window = d->window;
  const size_t probsCapacity = d->probsCapacity;
  const uint32_t windowCapacity = d->windowCapacity;
  memset(d, 0, sizeof *d);
  d->probs = probs;
  d->window = window;
  d->probsCapacity = probsCapacity;
  d->windowCapacity = windowCapacity;
  return Setup(d, properties, maxDictionary, packSize, unpackSize);
}

void LzmaDecoderFree(LzmaDecoder* d) {
  free(d->probs);
  free(d->window);
  d->probs = 0;
  d->window = 0;
  d->probsCapacity = 0;
  d->windowCapacity = 0;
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
    const int r = LzmaDecodeSymbols(d, &p, in + avail, in + avail - (final ? 0 : kLzmaMaxSymbolInput - 1),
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
    r = LzmaDecodeSymbols(d, &p, d->carry + total, d->carry + stop, final, limit, expectEnd);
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
