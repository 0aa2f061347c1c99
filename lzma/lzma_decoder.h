// LzmaDecoder: a streaming decoder of raw LZMA streams (the LZMA1 coding:
// range coder, literal and match states, length coders, distance slots and
// align bits). It decodes into a circular window no larger than the declared
// dictionary (rounded up to 4 KiB) and hands the bytes to caller buffers.
// No match may reach further back than the declared dictionary, whatever
// its size (0 allows none), nor before the first byte: the rounding of the
// window is a matter of memory and widens nothing. The sizes of both sides
// are known up front, so the end is exact: a stream that stops short, runs
// on, or leaves bytes over is refused. Nothing is thrown; every function
// returns a status.
#ifndef QLM_LZMA_LZMA_DECODER_H
#define QLM_LZMA_LZMA_DECODER_H

#include <stddef.h>
#include <stdint.h>

enum LzmaStatus {
  kLzmaOk = 0,            // more input or output space is wanted
  kLzmaFinished = 1,      // every byte produced, the stream ended exactly
  kLzmaBadProperties = 2, // lc/lp/pb byte out of range
  kLzmaDictTooLarge = 3,  // declared dictionary above the caller's bound
  kLzmaNoMemory = 4,
  kLzmaCorrupt = 5,       // malformed, truncated or overlong stream
};

enum : uint32_t {
  kLzmaPropertiesSize = 5,   // lc/lp/pb byte, then the dictionary size (LE32)
  kLzmaMaxSymbolInput = 64,  // no symbol takes more input bytes than this
};

struct LzmaDecoder {
  // Fixed at Init.
  uint32_t lc, lp, pb;
  uint16_t* probs;
  unsigned char* window;
  uint32_t windowSize;
  uint32_t dictionary;  // as declared: the farthest a match may reach back
  size_t probsCapacity;     // allocated sizes, kept for the next stream
  uint32_t windowCapacity;  // (LzmaDecoderRestart)
  uint64_t packSize, unpackSize;
  // Progress.
  uint64_t packSeen;   // input bytes taken from the caller
  uint64_t unpacked;   // bytes decoded into the window
  uint32_t pos;        // next write position in the window
  uint32_t flushed;    // window bytes before this were handed out
  int full;            // the window has wrapped at least once
  // Coder state, between symbols.
  uint32_t range, code;
  uint32_t state, rep0, rep1, rep2, rep3;
  uint32_t pendingLength;  // bytes of a match still to copy
  int started;             // the five range-coder bytes are read
  int status;              // kLzmaOk until finished or failed
  // Input bytes kept between calls when too few remained for one symbol.
  unsigned char carry[2 * kLzmaMaxSymbolInput];
  uint32_t carryLength;
};

// Prepares d from the five property bytes for a stream of packSize input
// bytes that decodes to exactly unpackSize bytes. A declared dictionary
// above maxDictionary is refused before anything is allocated.
int LzmaDecoderInit(LzmaDecoder* d, const unsigned char* properties, uint32_t maxDictionary,
                    uint64_t packSize, uint64_t unpackSize);

// As LzmaDecoderInit, for a decoder that was initialised before (and not
// freed since), whatever its status: the next stream reuses its window and
// probabilities when they are large enough, so one decoder serves stream
// after stream with the memory of the largest.
int LzmaDecoderRestart(LzmaDecoder* d, const unsigned char* properties, uint32_t maxDictionary,
                       uint64_t packSize, uint64_t unpackSize);

// Takes up to *inLength bytes from in and writes up to *outLength bytes to
// out; on return both hold how many were taken and written. Returns kLzmaOk
// while the stream goes on, kLzmaFinished once the last byte has been
// written and the input has ended exactly, or an error (which stays).
int LzmaDecoderRun(LzmaDecoder* d, const unsigned char* in, size_t* inLength,
                   unsigned char* out, size_t* outLength);

// Releases the window and the probabilities; d may be initialised again.
void LzmaDecoderFree(LzmaDecoder* d);

#endif
