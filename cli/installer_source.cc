// InstallerSource: blocks read with pread, fingerprinted, held one at a time.
#include "cli/installer_source.h"

#include <string.h>

#include <algorithm>

#include "cli/tool_error.h"

namespace {

const char kChanged[] = "the file changed while it was read";

}  // namespace

InstallerSource::InstallerSource(const ToolFile& file, uint32_t size, uint64_t key)
    : ByteSource(size, kBlock),
      file_(file),
      fingerprint_(key),
      prints_(size / kBlock + 1),
      printed_(size / kBlock + 1),
      block_(kBlock),
      cached_(size / kBlock + 1) {}

const unsigned char* InstallerSource::Block(uint32_t index) {
  if (index == cached_) return block_.data();
  const uint64_t start = uint64_t(index) * kBlock;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, Size() - start));
  cached_ = static_cast<uint32_t>(prints_.size());  // nothing held while reading
  file_.ReadAt(start, block_.data(), n);  // a file cut short throws, naming it
  const uint64_t print = fingerprint_.Of(block_.data(), n);
  if (!printed_[index]) {
    prints_[index] = print;
    printed_[index] = true;
  } else if (prints_[index] != print) {
    throw ToolError(file_.Name(), kChanged);
  }
  cached_ = index;
  return block_.data();
}

bool InstallerSource::ReadAt(uint32_t offset, void* out, uint32_t n) {
  unsigned char* to = static_cast<unsigned char*>(out);
  while (n > 0) {
    const uint32_t within = offset % kBlock;
    const uint32_t part = std::min<uint32_t>(n, kBlock - within);
    memcpy(to, Block(offset / kBlock) + within, part);
    to += part;
    offset += part;
    n -= part;
  }
  return true;
}
