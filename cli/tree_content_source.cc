// TreeContentSource: reading the scanned files for the writer.
#include "cli/tree_content_source.h"

#include "cli/progress_meter.h"
#include "cli/platform/source_entry.h"
#include "cli/source_tree.h"
#include "cli/tool_error.h"

TreeContentSource::TreeContentSource(const SourceTree& tree, ProgressMeter& meter)
    : tree_(tree), meter_(meter), current_(SIZE_MAX) {}

void TreeContentSource::Read(size_t index, uint64_t offset, void* buffer, size_t n) {
  if (index != current_) Switch(index);
  file_.ReadAt(offset, buffer, n);
  meter_.AddBytes(n);
}

void TreeContentSource::Switch(size_t index) {
  const SourceFile& source = tree_.Files().at(index);
  file_ = ToolFile();
  file_ = OpenScannedFile(source.Path, source.ViaLink, source.Device, source.Inode);
  const uint64_t size = file_.Size();
  if (size != source.Entry.DataSize)
    throw ToolError(source.Path, "changed since the scan: now " + std::to_string(size) +
                                     " bytes, not " + std::to_string(source.Entry.DataSize) +
                                     "; refused");
  file_.HintSequential();
  current_ = index;
  meter_.AddFile();
}
