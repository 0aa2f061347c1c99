// PackPlan: how pack lays a scanned tree out in blocks. Files are grouped by
// kind: Windows executables (by content: "MZ") in blocks with the x64 or
// the x86 filter; data that does not compress (judged from samples) in stored
// blocks; everything else in LZMA blocks without the filter. Within a group
// the files follow each other by extension, then name, so that similar files
// sit together. The plan depends on the tree and the level only, never on
// the number of threads, so the installer does not either.
#ifndef QLM_CLI_PACK_PLAN_H
#define QLM_CLI_PACK_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "archive/archive_writer.h"

class SourceTree;

enum class FileKind { kExecutable, kIncompressible, kOther };

struct PackPlan {
  std::vector<size_t> Order;      // indices into the tree's files, in table order
  std::vector<BlockPlan> Blocks;  // cutting Order into blocks
};

// Plans the blocks of tree for compression at level (0 to 9).
PackPlan PlanBlocks(const SourceTree& tree, uint32_t level);

// The kind of the file at index of tree, read from its first bytes and, for
// a large file, from samples of its contents.
FileKind ClassifyFile(const SourceTree& tree, size_t index);

// The key by which files of one kind follow each other: the extension in
// lower case (a name without one sorts first), then the name, then the
// path, all as bytes.
std::string SimilarityKey(const std::string& relativePath);

#endif
