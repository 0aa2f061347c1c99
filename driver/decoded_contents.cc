// DecodedContents: the shared decoder, limited to one file's bytes.
#include "driver/decoded_contents.h"

#include "archive/compressed_contents.h"

DecodedContents::DecodedContents(CompressedContents& stream, uint32_t size)
    : stream_(stream), remaining_(size) {}

uint32_t DecodedContents::NextChunk(unsigned char* buffer, uint32_t capacity) {
  uint32_t n = remaining_ < capacity ? remaining_ : capacity;
  if (n == 0) return 0;
  stream_.Read(buffer, n);
  remaining_ -= n;
  return n;
}
