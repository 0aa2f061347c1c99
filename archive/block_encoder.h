// BlockEncoder: LZMA-codes the blocks of an archive on worker threads (the
// tool only) and hands the coded streams over in block order, so the writer
// can emit them as they come. Each block is coded by itself, so the bytes do
// not depend on how many threads there are or which one coded what. Native
// builds use liblzma; Windows builds of the tool have no encoder.
#ifndef QLM_ARCHIVE_BLOCK_ENCODER_H
#define QLM_ARCHIVE_BLOCK_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "archive/stream_compressor.h"

class PackContentSource;

// One block to code: FileCount files from FirstFile on, Size bytes in all.
// With alternatives, the worker first codes a sample of the block (about
// 1 MiB from four places) with Choice and with each of them, and codes the
// block with the one that made it smallest (Choice on a tie). With the x64
// filter, a block holding PE files is filtered within their code sections.
struct BlockJob {
  size_t FirstFile = 0;
  size_t FileCount = 0;
  uint64_t Size = 0;
  CompressionChoice Choice;
  std::vector<CompressionChoice> Alternatives;
};

struct EncodedBlock {
  std::vector<unsigned char> Bytes;
  unsigned char Properties = 0;  // lc/lp/pb byte
  uint32_t Dictionary = 0;
  bool X86 = false;
  bool X64 = false;
  bool X64Code = false;  // only within the code ranges whose table starts Bytes
};

class BlockEncoder {
 public:
  static bool Available();

  // Starts threads workers (at least one) over jobs. fileSizes gives every
  // file's size by index; the source is read by the workers and by Read,
  // one read at a time.
  BlockEncoder(const std::vector<uint32_t>& fileSizes, const std::vector<BlockJob>& jobs,
               PackContentSource& source, unsigned threads);
  ~BlockEncoder();  // stops the workers at their next window and waits for them

  // The coded stream of job index; jobs are taken in order, each once. Waits
  // for it, and rethrows what a worker threw (for this job or any other).
  EncodedBlock Take(size_t index);
  // Reads the source as the workers do (for blocks that are stored).
  void Read(size_t file, uint64_t offset, void* buffer, size_t n);

 private:
  BlockEncoder(const BlockEncoder&) = delete;
  BlockEncoder& operator=(const BlockEncoder&) = delete;
  class Pool;
  std::unique_ptr<Pool> pool_;
};

#endif
