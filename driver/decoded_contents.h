// DecodedContents: one file's share of a compressed archive's solid stream,
// produced chunk by chunk from the decoder every file of the run shares.
#ifndef QLM_DRIVER_DECODED_CONTENTS_H
#define QLM_DRIVER_DECODED_CONTENTS_H

#include <stdint.h>

#include "driver/content_source.h"

class CompressedContents;

class DecodedContents : public ContentSource {
 public:
  // The next size bytes of the decompressed concatenation, which is where
  // this file's contents lie when the files are extracted in table order.
  DecodedContents(CompressedContents& stream, uint32_t size);

  // Throws the decoder's KV_Exception on a damaged stream.
  uint32_t NextChunk(unsigned char* buffer, uint32_t capacity) override;

 private:
  CompressedContents& stream_;
  uint32_t remaining_;
};

#endif
