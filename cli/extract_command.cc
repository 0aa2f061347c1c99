// `quillmar extract`: writes the directories and files of an installer below
// one directory, with their times and read-only bits, running nothing.
#include <sys/stat.h>

#include <memory>

#include "cli/archive_walk.h"
#include "cli/code_page.h"
#include "cli/commands.h"
#include "cli/extract_root.h"
#include "cli/file_time.h"
#include "cli/progress_meter.h"
#include "cli/stored_path.h"
#include "cli/tool_error.h"

namespace {

const uint32_t kAttributeReadOnly = 0x01;

class FileSink : public ContentSink {
 public:
  FileSink(const UnixFile& file, ProgressMeter& meter) : file_(file), meter_(meter) {}
  void Write(const unsigned char* data, size_t n) override {
    file_.WriteAll(data, n);
    meter_.AddBytes(n);
  }

 private:
  const UnixFile& file_;
  ProgressMeter& meter_;
};

class ExtractVisitor : public ArchiveVisitor {
 public:
  ExtractVisitor(const ToolOptions& options, const CodePage& codePage, const ArchiveWalk& walk)
      : options_(options), codePage_(codePage), walk_(walk) {}

  void OnSettings(const ArchiveInfo& info) override {
    directories_ = info.Directories;
    root_.reset(new ExtractRoot(options_.Output));
    meter_.reset(new ProgressMeter("extracting", 0, info.FileCount, !options_.Quiet));
    for (size_t k = 1; k < directories_.size(); ++k)
      root_->MakeDirectory(StoredPathComponents(codePage_, "", directories_[k], options_.Input));
    umask_ = umask(0);
    umask(umask_);
  }

  void OnFile(const std::string& name, const FileEntry& entry) override {
    std::string directory = entry.DirIndex == 0 ? "" : directories_[entry.DirIndex];
    std::vector<std::string> components =
        StoredPathComponents(codePage_, directory, name, options_.Input);
    UnixFile file = root_->CreateFile(components);
    FileSink sink(file, *meter_);
    walk_.ReadContents(entry, sink);
    struct timespec times[2] = {UnixFromFileTime(JoinFileTime(entry.LastAccessTime)),
                                UnixFromFileTime(JoinFileTime(entry.LastWriteTime))};
    if (futimens(file.Fd(), times) != 0) ThrowErrno(file.Name(), "cannot set times");
    // The mode comes last: a read-only file is still written through the
    // descriptor opened before.
    if (entry.Attributes & kAttributeReadOnly) {
      if (fchmod(file.Fd(), 0444 & ~umask_) != 0) ThrowErrno(file.Name(), "cannot set mode");
    }
    file.Close();
    meter_->AddFile();
  }

 private:
  const ToolOptions& options_;
  const CodePage& codePage_;
  const ArchiveWalk& walk_;
  std::vector<std::string> directories_;
  std::unique_ptr<ExtractRoot> root_;
  std::unique_ptr<ProgressMeter> meter_;
  mode_t umask_ = 022;
};

}  // namespace

void RunExtract(const ToolOptions& options) {
  CodePage codePage(options.CodePageName);
  ArchiveWalk walk(options.Input);
  ExtractVisitor visitor(options, codePage, walk);
  walk.Run(visitor);
}
