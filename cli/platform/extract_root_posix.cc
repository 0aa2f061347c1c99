// ExtractRoot on POSIX: openat with O_NOFOLLOW, component by component, each
// directory relative to its parent's kept descriptor; files staged under
// names the name rule never lets an archive hold (they contain ':').
#include "cli/platform/extract_root.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "cli/file_time.h"
#include "cli/tool_error.h"

namespace {

// The directory above path ("." for a bare name).
std::string Parent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates path and its missing parents; returns those it created, outermost
// first.
std::vector<std::string> MakeParents(const std::string& path) {
  std::vector<std::string> missing;
  struct stat st;
  for (std::string p = path; stat(p.c_str(), &st) != 0 && errno == ENOENT; p = Parent(p)) {
    missing.insert(missing.begin(), p);
    if (p == Parent(p)) break;
  }
  std::vector<std::string> made;
  for (const std::string& p : missing) {
    if (mkdir(p.c_str(), 0777) == 0)
      made.push_back(p);
    else if (errno != EEXIST) {
      const int code = errno;
      for (size_t i = made.size(); i-- > 0;) rmdir(made[i].c_str());
      errno = code;
      ThrowErrno(p, "cannot create directory");
    }
  }
  return made;
}

// Half the descriptors the process may open, the rest left for everything else.
size_t DefaultOpenLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
  return limit.rlim_cur / 2 > 16 ? static_cast<size_t>(limit.rlim_cur / 2) : 16;
}

// The directory below at components, opened without creating anything and
// without following a link; -1 when that fails.
int OpenBelow(int at, const std::vector<std::string>& components, size_t count) {
  int fd = dup(at);
  for (size_t i = 0; fd >= 0 && i < count; ++i) {
    int next = openat(fd, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

ExtractRoot::ExtractRoot(const std::string& path, size_t openLimit)
    : path_(path),
      openLimit_(openLimit != 0 ? openLimit : DefaultOpenLimit()),
      committed_(0),
      done_(false) {
  madeParents_ = MakeParents(path);
  try {
    root_ = ToolFile::Open(path, O_RDONLY | O_DIRECTORY);
  } catch (...) {
    RollBack();
    throw;
  }
  umask_ = umask(0);
  umask(umask_);
  directories_.push_back(Directory{kRoot, {}, ToolFile(), recent_.end()});
}

uint64_t ExtractRoot::AvailableBytes(const std::string& path) {
  std::string probe = path.empty() ? "." : path;
  struct statvfs st;
  while (statvfs(probe.c_str(), &st) != 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || probe == Parent(probe))
      ThrowErrno(path, "cannot read the free space");
    probe = Parent(probe);
  }
  // The blocks kept for the superuser count when this process is one.
  const uint64_t blocks = geteuid() == 0 ? st.f_bfree : st.f_bavail;
  return blocks * st.f_frsize;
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
    for (size_t c = 0; c < opening.components.size(); ++c) {
      const std::string& name = opening.components[c];
      shown += (shown.empty() ? "" : "/") + name;
      int at = current.IsOpen() ? current.Fd() : fd;
      if (mkdirat(at, name.c_str(), 0777) == 0) {
        std::vector<std::string> made = PathOf(opening.parent);
        made.insert(made.end(), opening.components.begin(), opening.components.begin() + c + 1);
        madeDirectories_.push_back(made);
      } else if (errno != EEXIST) {
        ThrowErrno(Display(opening.parent, shown), "cannot create directory");
      }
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
  struct stat st;
  const bool exists = fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) ThrowErrno(shown, "cannot replace");
  if (exists && S_ISDIR(st.st_mode))
    throw ToolError(shown, "cannot replace a directory with a file");
  // ':' keeps the name apart from every name an archive may hold.
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temporary = ".qlm:" + std::to_string(getpid()) + ":" + std::to_string(staged_.size()) +
                (attempt ? ":" + std::to_string(attempt) : "");
    fd = openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0666);
    if (fd < 0 && errno != EEXIST) ThrowErrno(shown, "cannot create");
  }
  staged_.push_back(Staged{directory, temporary, name, exists});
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

void ExtractRoot::Commit() {
  for (; committed_ < staged_.size(); ++committed_) {
    const Staged& s = staged_[committed_];
    const int fd = DirectoryFd(s.directory);
    if (renameat(fd, s.temporary.c_str(), fd, s.name.c_str()) != 0)
      ThrowErrno(Display(s.directory, s.name), "cannot put the file in place");
  }
  done_ = true;
}

// Every directory is opened again from the root without following a link.
bool ExtractRoot::RemoveFile(size_t directory, const std::string& name) {
  const std::vector<std::string> path = PathOf(directory);
  const int fd = OpenBelow(root_.Fd(), path, path.size());
  const bool removed = fd >= 0 && (unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT);
  if (fd >= 0) close(fd);
  return removed;
}

bool ExtractRoot::RemoveMadeDirectory(const std::vector<std::string>& path) {
  const int fd = OpenBelow(root_.Fd(), path, path.size() - 1);
  const bool removed =
      fd >= 0 && (unlinkat(fd, path.back().c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
  if (fd >= 0) close(fd);
  return removed;
}

void ExtractRoot::CloseDirectories() {
  for (Directory& d : directories_) d.open = ToolFile();
  recent_.clear();
  root_ = ToolFile();
}

bool ExtractRoot::RemoveMadeParent(const std::string& path) {
  return rmdir(path.c_str()) == 0 || errno == ENOENT;
}
