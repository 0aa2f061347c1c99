// TreeContentSource: reading the scanned files for the writer.
#include "cli/tree_content_source.h"

#include "cli/progress_meter.h"
#include "cli/source_entry.h"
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
  if (file_.Size() != source.Entry.DataSize)
    throw ToolError(source.Path, "file changed size while packing");
  file_.HintSequential();
  current_ = index;
  meter_.AddFile();
}
