// BlockEncoder where the tool was built without an encoder (Windows).
#include "archive/block_encoder.h"

#include <stdexcept>

class BlockEncoder::Pool {};

bool BlockEncoder::Available() { return false; }

BlockEncoder::BlockEncoder(const std::vector<uint32_t>&, const std::vector<BlockJob>&,
                           PackContentSource&, unsigned) {
  throw std::runtime_error("this build of the tool cannot compress; use --store");
}

BlockEncoder::~BlockEncoder() {}

EncodedBlock BlockEncoder::Take(size_t) { return EncodedBlock(); }

void BlockEncoder::Read(size_t, uint64_t, void*, size_t) {}
