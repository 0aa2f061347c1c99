// `quillmar extract`: writes the directories and files of an installer below
// one directory, with their times and read-only bits, running nothing.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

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

  // Each directory is made once, below its parent where the table holds
  // that, so that no file needs its path walked from the root.
  void OnSettings(const ArchiveInfo& info) override {
    root_.reset(new ExtractRoot(options_.Output));
    meter_.reset(new ProgressMeter("extracting", info.TotalBytes, info.FileCount, !options_.Quiet));
    std::unordered_map<std::string, size_t> made;  // path ('/' between components) to number
    numbers_.assign(info.Directories.size(), ExtractRoot::kRoot);
    for (size_t k = 1; k < info.Directories.size(); ++k) {
      std::vector<std::string> components =
          StoredPathComponents(codePage_, "", info.Directories[k], options_.Input);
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

  // The walk hands out checked records; the directory comes from the numbers
  // made above rather than from its path.
  void OnFile(const std::string&, const std::string& name, const FileEntry& entry) override {
    size_t directory = entry.DirIndex == 0 ? ExtractRoot::kRoot : numbers_[entry.DirIndex];
    std::vector<std::string> components =
        StoredPathComponents(codePage_, "", name, options_.Input);
    std::string last = components.back();
    components.pop_back();
    // A name with separators of its own makes the directories it names.
    if (!components.empty()) directory = root_->MakeDirectory(directory, components);
    ToolFile file = root_->CreateOutputFile(directory, last);
    FileSink sink(file, *meter_);
    walk_.ReadContents(entry, sink);
    root_->FinishFile(file, directory, last, entry);
    meter_->AddFile();
  }

 private:
  const ToolOptions& options_;
  const CodePage& codePage_;
  const ArchiveWalk& walk_;
  std::vector<size_t> numbers_;  // the root's number of each directory of the table
  std::unique_ptr<ExtractRoot> root_;
  std::unique_ptr<ProgressMeter> meter_;
};

// The topmost of the directories that extraction makes on the way to (and
// including) output; empty when output exists already.
std::filesystem::path FirstMissing(const std::string& output) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path(output);
  if (!path.has_filename()) path = path.parent_path();  // "out/" names "out"
  if (path.empty() || fs::exists(fs::symlink_status(path, error))) return {};
  for (;;) {
    const fs::path parent = path.parent_path();
    if (parent.empty() || parent == path || fs::exists(fs::symlink_status(parent, error)))
      return path;
    path = parent;
  }
}

}  // namespace

// A failed run removes the directory it made for the output, with whatever
// it wrote there (an installer found changed halfway, a damaged stream).
// Into a directory that existed before, what was written stays for now.
void RunExtract(const ToolOptions& options) {
  CodePage codePage(options.CodePageName);
  ArchiveWalk walk(options.Input);
  const std::filesystem::path made = FirstMissing(options.Output);
  try {
    ExtractVisitor visitor(options, codePage, walk);
    walk.Run(visitor);
    walk.FinishContents();
  } catch (...) {
    std::error_code ignored;
    if (!made.empty()) std::filesystem::remove_all(made, ignored);
    throw;
  }
}
