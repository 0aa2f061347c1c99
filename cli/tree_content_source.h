// TreeContentSource: the contents of a scanned source tree for the archive
// writer, one open file at a time. Each file is opened again without waiting
// and checked to be the very regular file the scan saw, so a file swapped
// for a link, a FIFO or another file after the scan is refused, not packed.
#ifndef QLM_CLI_TREE_CONTENT_SOURCE_H
#define QLM_CLI_TREE_CONTENT_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include "archive/archive_writer.h"
#include "cli/platform/tool_file.h"

class ProgressMeter;
class SourceTree;

class TreeContentSource : public PackContentSource {
 public:
  TreeContentSource(const SourceTree& tree, ProgressMeter& meter);

  // Reads n bytes at offset of file index of the tree; throws ToolError
  // naming the file when it changed since the scan.
  void Read(size_t index, uint64_t offset, void* buffer, size_t n) override;

 private:
  void Switch(size_t index);

  const SourceTree& tree_;
  ProgressMeter& meter_;
  size_t current_;
  ToolFile file_;
};

#endif
