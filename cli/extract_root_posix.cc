// ExtractRoot on POSIX: openat with O_NOFOLLOW, component by component, each
// directory relative to its parent's kept descriptor.
#include "cli/extract_root.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/file_time.h"
#include "cli/tool_error.h"

namespace {

void MakeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0777);
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    ThrowErrno(path, "cannot create directory");
}

// Half the descriptors the process may open, the rest left for everything else.
size_t DefaultOpenLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
  return limit.rlim_cur / 2 > 16 ? static_cast<size_t>(limit.rlim_cur / 2) : 16;
}

}  // namespace

ExtractRoot::ExtractRoot(const std::string& path, size_t openLimit)
    : path_(path), openLimit_(openLimit != 0 ? openLimit : DefaultOpenLimit()) {
  MakeParents(path);
  root_ = ToolFile::Open(path, O_RDONLY | O_DIRECTORY);
  umask_ = umask(0);
  umask(umask_);
  directories_.push_back(Directory{kRoot, {}, ToolFile(), recent_.end()});
}

size_t ExtractRoot::MakeDirectory(size_t below, const std::vector<std::string>& components) {
  directories_.push_back(Directory{below, components, ToolFile(), recent_.end()});
  size_t number = directories_.size() - 1;
  DirectoryFd(number);
  return number;
}

void ExtractRoot::KeepOpen(size_t directory, ToolFile file) {
  if (recent_.size() >= openLimit_) {
    Directory& oldest = directories_[recent_.back()];
    oldest.open = ToolFile();
    oldest.recent = recent_.end();
    recent_.pop_back();
  }
  recent_.push_front(directory);
  directories_[directory].open = std::move(file);
  directories_[directory].recent = recent_.begin();
}

int ExtractRoot::DirectoryFd(size_t directory) {
  // The closed directories from this one up to the first open one (or the root).
  std::vector<size_t> closed;
  size_t k = directory;
  for (; k != kRoot && !directories_[k].open.IsOpen(); k = directories_[k].parent)
    closed.push_back(k);
  if (k != kRoot) recent_.splice(recent_.begin(), recent_, directories_[k].recent);
  int fd = k == kRoot ? root_.Fd() : directories_[k].open.Fd();
  for (size_t i = closed.size(); i-- > 0;) {
    const Directory& opening = directories_[closed[i]];
    ToolFile current;
    std::string shown;
    for (const std::string& name : opening.components) {
      shown += (shown.empty() ? "" : "/") + name;
      int at = current.IsOpen() ? current.Fd() : fd;
      if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST)
        ThrowErrno(Display(opening.parent, shown), "cannot create directory");
      int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0 && (errno == ELOOP || errno == ENOTDIR))
        throw ToolError(Display(opening.parent, shown),
                        "refusing to pass through '" + name + "': not a directory (a symbolic link?)");
      if (next < 0) ThrowErrno(Display(opening.parent, shown), "cannot open directory");
      current = ToolFile(next, path_);
    }
    // A directory of no components stands for its parent.
    if (!current.IsOpen()) {
      int copy = dup(fd);
      if (copy < 0) ThrowErrno(Display(opening.parent, ""), "cannot open directory");
      current = ToolFile(copy, path_);
    }
    KeepOpen(closed[i], std::move(current));
    fd = directories_[closed[i]].open.Fd();
  }
  return fd;
}

ToolFile ExtractRoot::CreateOutputFile(size_t directory, const std::string& name) {
  int parent = DirectoryFd(directory);
  std::string shown = Display(directory, name);
  if (unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) ThrowErrno(shown, "cannot replace");
  int fd = openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) ThrowErrno(shown, "cannot create");
  return ToolFile(fd, shown);
}

void ExtractRoot::FinishFile(ToolFile& file, size_t, const std::string&, const FileEntry& entry) {
  struct timespec times[2] = {UnixFromFileTime(JoinFileTime(entry.LastAccessTime)),
                              UnixFromFileTime(JoinFileTime(entry.LastWriteTime))};
  if (futimens(file.Fd(), times) != 0) ThrowErrno(file.Name(), "cannot set times");
  // The mode comes last; the descriptor was opened for writing before.
  if ((entry.Attributes & kAttributeReadOnly) && fchmod(file.Fd(), 0444 & ~umask_) != 0)
    ThrowErrno(file.Name(), "cannot set mode");
  file.Close();
}
