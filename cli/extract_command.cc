// `quillmar extract`: writes the directories and files of an installer below
// one directory, with their times and read-only bits, running nothing.
#include <memory>

#include "cli/archive_walk.h"
#include "cli/code_page.h"
#include "cli/commands.h"
#include "cli/extract_root.h"
#include "cli/progress_meter.h"
#include "cli/stored_path.h"
#include "cli/tool_error.h"

namespace {

class FileSink : public ContentSink {
 public:
  FileSink(const ToolFile& file, ProgressMeter& meter) : file_(file), meter_(meter) {}
  void Write(const unsigned char* data, size_t n) override {
    file_.WriteAll(data, n);
    meter_.AddBytes(n);
  }

 private:
  const ToolFile& file_;
  ProgressMeter& meter_;
};

class ExtractVisitor : public ArchiveVisitor {
 public:
  ExtractVisitor(const ToolOptions& options, const CodePage& codePage, const ArchiveWalk& walk)
      : options_(options), codePage_(codePage), walk_(walk) {}

  void OnSettings(const ArchiveInfo& info) override {
    directories_ = info.Directories;
    root_.reset(new ExtractRoot(options_.Output));
    meter_.reset(new ProgressMeter("extracting", info.TotalBytes, info.FileCount, !options_.Quiet));
    for (size_t k = 1; k < directories_.size(); ++k)
      root_->MakeDirectory(StoredPathComponents(codePage_, "", directories_[k], options_.Input));
  }

  void OnFile(const std::string& name, const FileEntry& entry) override {
    std::string directory = entry.DirIndex == 0 ? "" : directories_[entry.DirIndex];
    std::vector<std::string> components =
        StoredPathComponents(codePage_, directory, name, options_.Input);
    ToolFile file = root_->CreateOutputFile(components);
    FileSink sink(file, *meter_);
    walk_.ReadContents(entry, sink);
    root_->FinishFile(file, components, entry);
    meter_->AddFile();
  }

 private:
  const ToolOptions& options_;
  const CodePage& codePage_;
  const ArchiveWalk& walk_;
  std::vector<std::string> directories_;
  std::unique_ptr<ExtractRoot> root_;
  std::unique_ptr<ProgressMeter> meter_;
};

}  // namespace

void RunExtract(const ToolOptions& options) {
  CodePage codePage(options.CodePageName);
  ArchiveWalk walk(options.Input);
  ExtractVisitor visitor(options, codePage, walk);
  walk.Run(visitor);
  walk.FinishContents();
}
