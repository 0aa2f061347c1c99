// InstallerSource: how list, verify and extract read an installer. Ordinary
// positioned reads, no mapping: a file cut while it is read is an error
// naming it, not a signal. What they use must be what the digest check
// hashed, even when the file changes during the run, so the file is read a
// block of 1 MiB at a time, each block is fingerprinted the first time it is
// read (BlockFingerprint, keyed at random for the run) and every later read
// of it must give the same fingerprint. The self-check reads every block up
// to the installer's logical end before anything else is used, so every byte
// the table, the contents and the stream come from is a byte MD5 saw; a
// change after that is an error, never a file written from other bytes.
#ifndef QLM_CLI_INSTALLER_SOURCE_H
#define QLM_CLI_INSTALLER_SOURCE_H

#include <stdint.h>

#include <vector>

#include "archive/byte_source.h"
#include "cli/block_fingerprint.h"
#include "cli/platform/tool_file.h"

class InstallerSource : public ByteSource {
 public:
  static const uint32_t kBlock = 1u << 20;

  // Over the first size bytes of file, which must outlive the source. key
  // chooses the fingerprint (random bits; fixed only in tests).
  InstallerSource(const ToolFile& file, uint32_t size, uint64_t key);

 protected:
  // Copies from the blocks that hold the range; throws ToolError naming the
  // file when a block cannot be read whole or differs from its first read.
  bool ReadAt(uint32_t offset, void* out, uint32_t n) override;

 private:
  const unsigned char* Block(uint32_t index);

  const ToolFile& file_;
  BlockFingerprint fingerprint_;
  std::vector<uint64_t> prints_;  // of each block read so far
  std::vector<bool> printed_;
  std::vector<unsigned char> block_;
  uint32_t cached_;  // the block held in block_; none when past the last
};

#endif
