// TreeContentSource: the contents of a scanned source tree for the archive
// writer, in the writer's order. Each file is opened again without waiting
// and checked to be the very regular file the scan saw, so a file swapped
// for a link, a FIFO or another file after the scan is refused, not packed.
// A few files stay open, since the threads coding blocks read several files
// by turns (one read at a time).
#ifndef QLM_CLI_TREE_CONTENT_SOURCE_H
#define QLM_CLI_TREE_CONTENT_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "archive/archive_writer.h"
#include "cli/platform/tool_file.h"

class ProgressMeter;
class SourceTree;

class TreeContentSource : public PackContentSource {
 public:
  // The writer's file i is the tree's file order[i].
  TreeContentSource(const SourceTree& tree, const std::vector<size_t>& order,
                    ProgressMeter& meter);

  // Reads n bytes at offset of the writer's file index; throws ToolError
  // naming the file when it changed since the scan.
  void Read(size_t index, uint64_t offset, void* buffer, size_t n) override;

 private:
  struct OpenFile {
    size_t Index;
    ToolFile File;
  };
  ToolFile& Open(size_t index);

  const SourceTree& tree_;
  const std::vector<size_t>& order_;
  ProgressMeter& meter_;
  std::vector<OpenFile> open_;  // most recently used last
  std::vector<bool> counted_;   // files the meter has counted
};

#endif
