// StreamCompressor: the encoder of a compressed archive's stream (the tool
// only): raw LZMA1 without end marker, since the reader knows the size,
// optionally behind the x86 branch-call filter. Native builds use liblzma;
// Windows builds of the tool have no encoder and store instead.
#ifndef QLM_ARCHIVE_STREAM_COMPRESSOR_H
#define QLM_ARCHIVE_STREAM_COMPRESSOR_H

#include <stddef.h>
#include <stdint.h>

#include <memory>

class PackOutput;

struct CompressionChoice {
  uint32_t Level = 9;      // 0 to 9, as the xz presets
  bool Extreme = false;    // the presets' slower, deeper variant (xz -e)
  bool X86 = false;
  // The x64 filter (never with X86). Neither the compressor nor
  // CompressedSize applies it: the block encoder filters the bytes first.
  bool X64 = false;
  // The literal coder's context: lc high bits of the previous byte, lp and
  // pb low bits of the position (lc + lp at most 4).
  uint32_t Lc = 3, Lp = 0, Pb = 2;
  uint32_t Dictionary = 0; // 0: the level's, no larger than the data needs
  uint32_t NiceLength = 0; // 0: the level's; else a match this long is taken at once
};

// The size n bytes of data take when coded at the fastest level: a cheap
// test of whether data compresses at all (n where there is no encoder).
uint64_t CompressedSampleSize(const void* data, size_t n);

// The size n bytes of data take coded with choice (its dictionary the data's
// size): how settings compare on a sample. n where there is no encoder.
uint64_t CompressedSize(const CompressionChoice& choice, const void* data, size_t n);

class StreamCompressor {
 public:
  static bool Available();  // false where the tool was built without an encoder

  // Encodes exactly totalSize bytes into output. Throws std::runtime_error
  // when the encoder cannot start.
  StreamCompressor(const CompressionChoice& choice, uint64_t totalSize, PackOutput& output);
  ~StreamCompressor();

  void Write(const void* data, size_t n);
  void Finish();  // flushes everything; Written() is final afterwards

  uint64_t Written() const { return written_; }
  unsigned char Properties() const { return properties_; }  // lc/lp/pb byte
  uint32_t Dictionary() const { return dictionary_; }

 private:
  StreamCompressor(const StreamCompressor&) = delete;
  StreamCompressor& operator=(const StreamCompressor&) = delete;
  class Encoder;
  std::unique_ptr<Encoder> encoder_;
  PackOutput& output_;
  uint64_t written_;
  unsigned char properties_;
  uint32_t dictionary_;
};

#endif
