// ExtractRoot on POSIX: openat with O_NOFOLLOW, component by component.
#include "cli/extract_root.h"

#include <errno.h>
#include <fcntl.h>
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

}  // namespace

ExtractRoot::ExtractRoot(const std::string& path) : path_(path) {
  MakeParents(path);
  root_ = ToolFile::Open(path, O_RDONLY | O_DIRECTORY);
  umask_ = umask(0);
  umask(umask_);
}

ToolFile ExtractRoot::OpenChain(const std::vector<std::string>& components, size_t count) const {
  int fd = dup(root_.Fd());
  if (fd < 0) ThrowErrno(path_, "cannot open directory");
  ToolFile current(fd, path_);
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = components[i];
    if (mkdirat(current.Fd(), name.c_str(), 0777) != 0 && errno != EEXIST)
      ThrowErrno(Display(components), "cannot create directory");
    int next = openat(current.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR))
      throw ToolError(Display(components), "refusing to pass through '" + name +
                                               "': not a directory (a symbolic link?)");
    if (next < 0) ThrowErrno(Display(components), "cannot open directory");
    current = ToolFile(next, path_);
  }
  return current;
}

void ExtractRoot::MakeDirectory(const std::vector<std::string>& components) const {
  OpenChain(components, components.size());
}

ToolFile ExtractRoot::CreateOutputFile(const std::vector<std::string>& components) const {
  ToolFile parent = OpenChain(components, components.size() - 1);
  const char* name = components.back().c_str();
  std::string shown = Display(components);
  if (unlinkat(parent.Fd(), name, 0) != 0 && errno != ENOENT) ThrowErrno(shown, "cannot replace");
  int fd = openat(parent.Fd(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) ThrowErrno(shown, "cannot create");
  return ToolFile(fd, shown);
}

void ExtractRoot::FinishFile(ToolFile& file, const std::vector<std::string>&,
                             const FileEntry& entry) const {
  struct timespec times[2] = {UnixFromFileTime(JoinFileTime(entry.LastAccessTime)),
                              UnixFromFileTime(JoinFileTime(entry.LastWriteTime))};
  if (futimens(file.Fd(), times) != 0) ThrowErrno(file.Name(), "cannot set times");
  // The mode comes last; the descriptor was opened for writing before.
  if ((entry.Attributes & kAttributeReadOnly) && fchmod(file.Fd(), 0444 & ~umask_) != 0)
    ThrowErrno(file.Name(), "cannot set mode");
  file.Close();
}
