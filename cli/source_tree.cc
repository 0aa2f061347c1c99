// SourceTree: scanning and checking the tree to pack.
#include "cli/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <map>

#include "cli/code_page.h"
#include "cli/file_time.h"
#include "cli/tool_error.h"
#include "cli/windows_name.h"

namespace {

const uint32_t kAttributeReadOnly = 0x01;
const uint32_t kAttributeArchive = 0x20;
const uint64_t k4GiB = 1ull << 32;

struct Entry {
  std::string name;
  struct statx info;
};

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

struct statx StatPath(const std::string& path, bool follow) {
  struct statx info;
  int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    ThrowErrno(path, "cannot stat");
  return info;
}

// Sorted entries of a directory, "." and ".." left out.
std::vector<std::string> ReadNames(const std::string& path) {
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

uint64_t FileTimeOf(const struct statx_timestamp& t) {
  return FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

void StampEntry(const struct statx& info, FileEntry& entry) {
  entry.DataSize = static_cast<uint32_t>(info.stx_size);
  entry.Attributes = (info.stx_mode & S_IWUSR) ? kAttributeArchive : kAttributeReadOnly;
  uint64_t written = FileTimeOf(info.stx_mtime);
  uint64_t created = (info.stx_mask & STATX_BTIME) ? FileTimeOf(info.stx_btime) : written;
  SplitFileTime(created, entry.CreationTime);
  SplitFileTime(FileTimeOf(info.stx_atime), entry.LastAccessTime);
  SplitFileTime(written, entry.LastWriteTime);
}

}  // namespace

SourceTree::SourceTree(const std::string& root, const CodePage& codePage, bool followSymlinks)
    : codePage_(codePage), followSymlinks_(followSymlinks), totalBytes_(0) {
  struct statx info = StatPath(root, true);
  if (!S_ISDIR(info.stx_mode)) throw ToolError(root, "not a directory");
  storedDirectories_.push_back("");
  openDirectories_.insert({makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino});
  ScanDirectory(root, Location{"", "", 0});
}

std::string SourceTree::StoredName(const std::string& path, const std::string& name) const {
  if (const char* problem = WindowsNameProblem(name)) throw ToolError(path, problem);
  std::string stored;
  if (!codePage_.Encode(name, stored))
    throw ToolError(path, "name cannot be written in code page " + codePage_.Name());
  return stored;
}

void SourceTree::ScanDirectory(const std::string& path, const Location& here) {
  struct Subdirectory {
    std::string path;
    Location where;
    uint64_t device, inode;
  };
  std::vector<Subdirectory> subdirectories;
  std::map<std::string, std::string> folded;  // Windows sees one name per key
  for (const std::string& name : ReadNames(path)) {
    std::string childPath = Join(path, name);
    struct statx info = StatPath(childPath, false);
    if (S_ISLNK(info.stx_mode)) {
      if (!followSymlinks_)
        throw ToolError(childPath, "symbolic link refused (--follow-symlinks packs its target)");
      info = StatPath(childPath, true);
    }
    std::string stored = StoredName(childPath, name);
    auto clash = folded.emplace(FoldCase1252(stored), name);
    if (!clash.second)
      throw ToolError(childPath, "name differs from '" + clash.first->second +
                                     "' only in case; Windows cannot hold both");
    if (S_ISDIR(info.stx_mode)) {
      Location where{Join(here.relative, name),
                     here.stored.empty() ? stored : here.stored + "\\" + stored, 0};
      subdirectories.push_back({childPath, where,
                                makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino});
    } else if (S_ISREG(info.stx_mode)) {
      if (info.stx_size >= k4GiB) throw ToolError(childPath, "file of 4 GiB or more refused");
      SourceFile file;
      file.Path = childPath;
      file.RelativePath = Join(here.relative, name);
      file.StoredName = stored;
      file.Entry = FileEntry();
      file.Entry.DirIndex = here.dirIndex;
      StampEntry(info, file.Entry);
      totalBytes_ += info.stx_size;
      files_.push_back(file);
    } else {
      throw ToolError(childPath, "special file refused (not a regular file or directory)");
    }
  }
  for (Subdirectory& sub : subdirectories) {
    // Only a followed link can lead back into a directory being scanned.
    if (!openDirectories_.insert({sub.device, sub.inode}).second)
      throw ToolError(sub.path, "symbolic link loop refused");
    sub.where.dirIndex = static_cast<uint32_t>(storedDirectories_.size());
    storedDirectories_.push_back(sub.where.stored);
    ScanDirectory(sub.path, sub.where);
    openDirectories_.erase({sub.device, sub.inode});
  }
}
