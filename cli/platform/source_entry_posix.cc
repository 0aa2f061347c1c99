// Source entries on Linux: statx (for the creation time) and readdir.
#include "cli/platform/source_entry.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

#include "cli/file_time.h"
#include "cli/tool_error.h"

namespace {

uint64_t FileTimeOf(const struct statx_timestamp& t) {
  return FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

}  // namespace

EntryStatus StatEntry(const std::string& path, bool follow) {
  struct statx info;
  int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    ThrowErrno(path, "cannot stat");
  EntryStatus status;
  status.Kind = KindOf(info.stx_mode);
  status.Size = info.stx_size;
  status.Writable = (info.stx_mode & S_IWUSR) != 0;
  status.LastWriteTime = FileTimeOf(info.stx_mtime);
  status.LastAccessTime = FileTimeOf(info.stx_atime);
  status.CreationTime =
      (info.stx_mask & STATX_BTIME) ? FileTimeOf(info.stx_btime) : status.LastWriteTime;
  status.Device = makedev(info.stx_dev_major, info.stx_dev_minor);
  status.Inode = info.stx_ino;
  return status;
}

ToolFile OpenScannedFile(const std::string& path, bool follow, uint64_t device, uint64_t inode) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int fd = open(path.c_str(), flags);
  if (fd < 0 && errno == ELOOP)
    throw ToolError(path, "changed since the scan: now a symbolic link; refused");
  if (fd < 0) ThrowErrno(path, "cannot open");
  ToolFile file(fd, path);
  struct stat info;
  if (fstat(fd, &info) != 0) ThrowErrno(path, "cannot stat");
  if (!S_ISREG(info.st_mode))
    throw ToolError(path, "changed since the scan: no longer a regular file; refused");
  if (static_cast<uint64_t>(info.st_dev) != device || static_cast<uint64_t>(info.st_ino) != inode)
    throw ToolError(path, "changed since the scan: another file is there now; refused");
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) ThrowErrno(path, "cannot open");
  return file;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) ThrowErrno(path, "cannot open directory");
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}
