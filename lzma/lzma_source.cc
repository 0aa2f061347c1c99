// LzmaSource: callback input, decoder, optional x86 or x64 filter through a stage
// buffer, exact reads.
#include "lzma/lzma_source.h"

#include <stdlib.h>
#include <string.h>

namespace {

const size_t kStageSize = 1 << 16;

}  // namespace

// Sets s up for a stream once the decoder is ready; the stage is allocated
// the first time a filtered stream needs it.
static int Start(LzmaSource* s, const LzmaStreamInfo* info, LzmaFillFunction fill,
                 void* context) {
  if (s->status != kLzmaOk) return s->status;
  s->fill = fill;
  s->fillContext = context;
  s->remaining = info->unpackSize;
  s->filter = info->x64 ? kLzmaX64 : info->x86 ? kLzmaX86 : 0;
  if (s->filter) {
    X86FilterInit(&s->x86);
    X64FilterInit(&s->x64, info->unpackSize);
    if (info->x64RangeCount) X64FilterSetRanges(&s->x64, info->x64Ranges, info->x64RangeCount);
    if (!s->stage) s->stage = static_cast<unsigned char*>(malloc(kStageSize));
    if (!s->stage) return s->status = kLzmaNoMemory;
  }
  return kLzmaOk;
}

int LzmaSourceOpen(LzmaSource* s, const LzmaStreamInfo* info, LzmaFillFunction fill,
                   void* context) {
  memset(s, 0, sizeof *s);
  s->status = LzmaDecoderInit(&s->decoder, info->properties, info->maxDictionary,
                              info->packSize, info->unpackSize);
  const int status = Start(s, info, fill, context);
  if (status != kLzmaOk) LzmaSourceClose(s);
  return status;
}

int LzmaSourceRestart(LzmaSource* s, const LzmaStreamInfo* info, LzmaFillFunction fill,
                      void* context) {
  const LzmaDecoder decoder = s->decoder;
  unsigned char* stage = s->stage;
  memset(s, 0, sizeof *s);
  s->decoder = decoder;
  s->stage = stage;
  s->status = LzmaDecoderRestart(&s->decoder, info->properties, info->maxDictionary,
                                 info->packSize, info->unpackSize);
  return Start(s, info, fill, context);
}

void LzmaSourceClose(LzmaSource* s) {
  LzmaDecoderFree(&s->decoder);
  free(s->stage);
  s->stage = 0;
}

// Runs the decoder into out[0, capacity) until it wrote something or the
// stream is over; *got receives the count.
static int Pull(LzmaSource* s, unsigned char* out, size_t capacity, size_t* got) {
  *got = 0;
  for (;;) {
    if (s->pieceSize == 0 && s->decoder.packSeen < s->decoder.packSize) {
      if (!s->fill(s->fillContext, &s->piece, &s->pieceSize)) return kLzmaCorrupt;
      if (s->pieceSize == 0) return kLzmaCorrupt;  // the stream is shorter than declared
    }
    size_t in = s->pieceSize, written = capacity - *got;
    const int r = LzmaDecoderRun(&s->decoder, s->piece, &in, out + *got, &written);
    s->piece += in;
    s->pieceSize -= in;
    *got += written;
    if (r != kLzmaOk || *got != 0) return r;
    // Neither side moved: nothing will change.
    if (in == 0 && written == 0 &&
        (s->pieceSize != 0 || s->decoder.packSeen == s->decoder.packSize))
      return kLzmaCorrupt;
  }
}

// Refills the stage: the unfiltered tail moves to the front, the decoder
// appends, the filter converts what it can (everything once the stream is
// over).
static int RefillStage(LzmaSource* s) {
  const size_t tail = s->end - s->ready;
  memmove(s->stage, s->stage + s->ready, tail);
  s->begin = s->ready = 0;
  s->end = tail;
  for (;;) {
    size_t got;
    const int r = Pull(s, s->stage + s->end, kStageSize - s->end, &got);
    if (r != kLzmaOk && r != kLzmaFinished) return r;
    s->end += got;
    // A few bytes are held back until more come or the stream ends.
    s->ready = s->filter == kLzmaX64 ? X64FilterDecode(&s->x64, s->stage, s->end)
                                     : X86FilterDecode(&s->x86, s->stage, s->end);
    if (r == kLzmaFinished) s->ready = s->end;
    if (s->ready > 0) return kLzmaOk;
    if (r == kLzmaFinished) return kLzmaCorrupt;  // nothing left although more was asked for
  }
}

int LzmaSourceRead(LzmaSource* s, unsigned char* out, size_t n) {
  if (s->status != kLzmaOk && s->status != kLzmaFinished) return s->status;
  if (n > s->remaining) return s->status = kLzmaCorrupt;
  s->remaining -= n;
  while (n > 0) {
    size_t got;
    if (s->filter) {
      if (s->begin == s->ready) {
        const int r = RefillStage(s);
        if (r != kLzmaOk) return s->status = r;
      }
      got = s->ready - s->begin < n ? s->ready - s->begin : n;
      memcpy(out, s->stage + s->begin, got);
      s->begin += got;
    } else {
      const int r = Pull(s, out, n, &got);
      if (r != kLzmaOk && r != kLzmaFinished) return s->status = r;
      if (got == 0) return s->status = kLzmaCorrupt;
    }
    out += got;
    n -= got;
  }
  return kLzmaOk;
}

int LzmaSourceEnd(LzmaSource* s) {
  if (s->status != kLzmaOk && s->status != kLzmaFinished) return s->status;
  if (s->remaining != 0) return s->status = kLzmaCorrupt;
  size_t got;
  const int r = Pull(s, 0, 0, &got);
  return s->status = (r == kLzmaFinished ? kLzmaFinished : kLzmaCorrupt);
}
