// StreamCompressor where the tool was built without an encoder (Windows).
#include "archive/stream_compressor.h"

#include <stdexcept>

class StreamCompressor::Encoder {};

bool StreamCompressor::Available() { return false; }

uint64_t CompressedSampleSize(const void*, size_t n) { return n; }

uint64_t CompressedSize(const CompressionChoice&, const void*, size_t n) { return n; }

StreamCompressor::StreamCompressor(const CompressionChoice&, uint64_t, PackOutput& output)
    : output_(output), written_(0), properties_(0), dictionary_(0) {
  throw std::runtime_error("this build of the tool cannot compress; use --store");
}

StreamCompressor::~StreamCompressor() {}

void StreamCompressor::Write(const void*, size_t) {}

void StreamCompressor::Finish() {}
