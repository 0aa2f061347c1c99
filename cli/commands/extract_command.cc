// `quillmar extract`: writes the directories and files of an installer below
// one directory, with their times and read-only bits, running nothing. It
// refuses up front when the files would not fit, and a run that fails
// leaves the directory as it found it (see ExtractRoot).
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/archive_walk.h"
#include "cli/platform/code_page.h"
#include "cli/commands/commands.h"
#include "cli/platform/extract_root.h"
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
  ExtractVisitor(const ToolOptions& options, const ArchiveWalk& walk)
      : options_(options), walk_(walk) {}

  // Each directory is made once, below its parent where the table holds
  // that, so that no file needs its path walked from the root.
  void OnSettings(const ArchiveInfo& info) override {
    // Files are written beside those they replace, so all of them must fit.
    const uint64_t available = ExtractRoot::AvailableBytes(options_.Output);
    if (info.TotalBytes > available)
      throw ToolError(options_.Output, "the installer's files need " +
                                           std::to_string(info.TotalBytes) + " bytes, but only " +
                                           std::to_string(available) + " bytes are free there");
    root_.reset(new ExtractRoot(options_.Output));
    meter_.reset(new ProgressMeter("extracting", info.TotalBytes, info.FileCount, !options_.Quiet));
    std::unordered_map<std::string, size_t> made;  // path ('/' between components) to number
    numbers_.assign(info.Directories.size(), ExtractRoot::kRoot);
    for (size_t k = 1; k < info.Directories.size(); ++k) {
      std::vector<std::string> components = HostComponents(info.DirectoryForms[k], options_.Input);
      std::string path = JoinComponents(components);
      size_t cut = path.rfind('/');
      auto parent = cut == std::string::npos ? made.end() : made.find(path.substr(0, cut));
      if (parent != made.end())
        numbers_[k] = root_->MakeDirectory(parent->second, {components.back()});
      else
        numbers_[k] = root_->MakeDirectory(ExtractRoot::kRoot, components);
      made[path] = numbers_[k];
    }
  }

  // The walk hands out checked records, each name one component; the
  // directory comes from the numbers made above rather than from its path.
  void OnFile(const ArchiveRecord& record) override {
    const FileEntry& entry = record.Entry;
    const size_t directory = entry.DirIndex == 0 ? ExtractRoot::kRoot : numbers_[entry.DirIndex];
    const std::string name = HostComponents(record.NameForm, options_.Input).at(0);
    ToolFile file = root_->CreateOutputFile(directory, name);
    FileSink sink(file, *meter_);
    walk_.ReadContents(entry, sink);
    root_->FinishFile(file, directory, name, entry);
    meter_->AddFile();
  }

  // After the stream's end was checked: the files go in place.
  void Commit() { root_->Commit(); }

 private:
  const ToolOptions& options_;
  const ArchiveWalk& walk_;
  std::vector<size_t> numbers_;  // the root's number of each directory of the table
  std::unique_ptr<ExtractRoot> root_;
  std::unique_ptr<ProgressMeter> meter_;
};

}  // namespace

void RunExtract(const ToolOptions& options) {
  CodePage codePage(ReadingCodePage(options));
  ArchiveWalk walk(options.Input, codePage);
  ExtractVisitor visitor(options, walk);
  walk.Run(visitor);
  walk.FinishContents();
  visitor.Commit();
}
