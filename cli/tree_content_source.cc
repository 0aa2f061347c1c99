// TreeContentSource: reading the scanned files for the writer.
#include "cli/tree_content_source.h"

#include "cli/progress_meter.h"
#include "cli/platform/source_entry.h"
#include "cli/source_tree.h"
#include "cli/tool_error.h"

#include <string>
#include <utility>

namespace {

const size_t kOpenFiles = 8;

}  // namespace

TreeContentSource::TreeContentSource(const SourceTree& tree, const std::vector<size_t>& order,
                                     ProgressMeter& meter)
    : tree_(tree), order_(order), meter_(meter), counted_(order.size(), false) {}

void TreeContentSource::Read(size_t index, uint64_t offset, void* buffer, size_t n) {
  Open(index).ReadAt(offset, buffer, n);
  meter_.AddBytes(n);
}

ToolFile& TreeContentSource::Open(size_t index) {
  for (size_t k = 0; k < open_.size(); ++k) {
    if (open_[k].Index != index) continue;
    if (k + 1 != open_.size()) std::swap(open_[k], open_.back());
    return open_.back().File;
  }
  const SourceFile& source = tree_.Files().at(order_.at(index));
  ToolFile file = OpenScannedFile(source.Path, source.ViaLink, source.Device, source.Inode);
  const uint64_t size = file.Size();
  if (size != source.Entry.DataSize)
    throw ToolError(source.Path, "changed since the scan: now " + std::to_string(size) +
                                     " bytes, not " + std::to_string(source.Entry.DataSize) +
                                     "; refused");
  file.HintSequential();
  if (open_.size() == kOpenFiles) open_.erase(open_.begin());
  open_.push_back(OpenFile{index, std::move(file)});
  if (!counted_[index]) {
    counted_[index] = true;
    meter_.AddFile();
  }
  return open_.back().File;
}
