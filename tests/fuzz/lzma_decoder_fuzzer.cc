// libFuzzer target over the LZMA decoder: the first bytes choose the
// properties, the declared output size, the x86 or x64 filter and the piece sizes;
// the rest is the stream. Any status is fine; reading or writing outside a
// buffer, a stall, or more output than declared is a finding.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "lzma/lzma_source.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t offset;
  size_t piece;
};

int Fill(void* context, const unsigned char** data, size_t* size) {
  Input* in = static_cast<Input*>(context);
  size_t n = in->size - in->offset;
  if (n > in->piece) n = in->piece;
  *data = in->data + in->offset;
  *size = n;
  in->offset += n;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  LzmaStreamInfo info;
  info.properties[0] = data[0];
  // Small dictionaries, so that the window wraps within short inputs.
  const uint32_t dictionary = 4096u << (data[1] & 7);
  for (int i = 0; i < 4; ++i) info.properties[1 + i] = static_cast<unsigned char>(dictionary >> (8 * i));
  info.unpackSize = (static_cast<uint64_t>(data[2]) << 8 | data[3]) * (1 + (data[4] & 63));
  info.x86 = data[4] >> 7;
  info.x64 = (data[4] >> 6) & 1;
  info.maxDictionary = 1u << 20;
  const size_t piece = 1 + data[5] % 97;
  const size_t readSize = 1 + (static_cast<size_t>(data[6]) << 8 | data[7]);
  Input input = {data + 8, size - 8, 0, piece};
  info.packSize = input.size;

  LzmaSource source;
  if (LzmaSourceOpen(&source, &info, Fill, &input) != kLzmaOk) return 0;
  unsigned char* out = static_cast<unsigned char*>(malloc(readSize));
  uint64_t left = info.unpackSize;
  int status = kLzmaOk;
  while (left > 0 && status == kLzmaOk) {
    const size_t n = left < readSize ? static_cast<size_t>(left) : readSize;
    status = LzmaSourceRead(&source, out, n);
    left -= n;
  }
  if (status == kLzmaOk) status = LzmaSourceEnd(&source);
  if (status != kLzmaFinished && status != kLzmaCorrupt) abort();
  free(out);
  LzmaSourceClose(&source);
  return 0;
}
