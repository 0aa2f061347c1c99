// LzmaSource: the decoded bytes of one LZMA stream, read in order, exactly as
// many as the stream holds. It pulls the compressed bytes from a callback,
// runs them through LzmaDecoder and, when the stream was filtered, through
// X86Filter or X64Filter. Integer statuses, nothing thrown.
#ifndef QLM_LZMA_LZMA_SOURCE_H
#define QLM_LZMA_LZMA_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include "lzma/lzma_decoder.h"
#include "lzma/x64_filter.h"
#include "lzma/x86_filter.h"

// Hands out the next piece of the compressed stream: sets *data and *size
// (0 when there is nothing more). Returns 1, or 0 when reading failed.
enum { kLzmaX86 = 1, kLzmaX64 = 2 };

typedef int (*LzmaFillFunction)(void* context, const unsigned char** data, size_t* size);

struct LzmaStreamInfo {
  unsigned char properties[kLzmaPropertiesSize];
  int x86;                // the decoded bytes pass through the x86 filter
  int x64;                // or through the x64 filter (never both)
  const unsigned char* x64Ranges = 0;  // the x64 filter only within these ranges
  uint32_t x64RangeCount = 0;          // (X64FilterSetRanges); 0: the whole stream
  uint64_t packSize;      // compressed bytes
  uint64_t unpackSize;    // decoded bytes
  uint32_t maxDictionary; // a larger declared dictionary is refused
};

struct LzmaSource {
  LzmaDecoder decoder;
  LzmaFillFunction fill;
  void* fillContext;
  const unsigned char* piece;  // compressed bytes not yet taken
  size_t pieceSize;
  int filter;            // 0, or kLzmaX86 or kLzmaX64: the stage is in use
  X86Filter x86;
  X64Filter x64;
  unsigned char* stage;  // filter buffer: [0, ready) done, [begin, ready) unread,
  size_t begin, ready, end;  // [ready, end) decoded but not yet filtered
  uint64_t remaining;    // decoded bytes not yet read
  int status;
};

// Opens the stream; on failure nothing stays allocated.
int LzmaSourceOpen(LzmaSource* s, const LzmaStreamInfo* info, LzmaFillFunction fill,
                   void* context);

// Opens the next stream on a source that was opened before (and not closed
// since), whatever its status, reusing the decoder's buffers and the filter's
// stage (LzmaDecoderRestart). On failure the source keeps its buffers until
// LzmaSourceClose.
int LzmaSourceRestart(LzmaSource* s, const LzmaStreamInfo* info, LzmaFillFunction fill,
                      void* context);

// Reads exactly n bytes. n beyond what the stream has left, or any fault of
// the stream, is kLzmaCorrupt (or the decoder's status); errors stay.
int LzmaSourceRead(LzmaSource* s, unsigned char* out, size_t n);

// After the last Read: kLzmaFinished when the stream ended exactly there.
int LzmaSourceEnd(LzmaSource* s);

void LzmaSourceClose(LzmaSource* s);

#endif
