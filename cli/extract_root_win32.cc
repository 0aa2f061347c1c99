// ExtractRoot on Windows: every component is checked before use, and a
// reparse point (symbolic link or junction) inside the root is refused. Paths
// are limited to MAX_PATH here, so the check runs down the whole chain again
// for every file: a directory swapped for a junction meanwhile is caught.
#include "cli/extract_root.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "cli/tool_error.h"
#include "support/fs_helpers.h"

namespace {

std::string Native(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& c : components) path += "\\" + c;
  return path;
}

[[noreturn]] void ThrowLastError(const std::string& path, const char* what) {
  throw ToolError(path, std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

ExtractRoot::ExtractRoot(const std::string& path, size_t openLimit)
    : path_(path), umask_(0), openLimit_(openLimit) {
  if (!PathExists(path.c_str()) && !CreateDirectoryPath(path.c_str()))
    ThrowLastError(path, "cannot create directory");
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw ToolError(path, "not a directory");
  directories_.push_back(Directory{kRoot, {}, ToolFile(), recent_.end()});
}

// Makes sure every component of the directory exists as a real directory.
int ExtractRoot::DirectoryFd(size_t directory) {
  std::vector<std::string> components = PathOf(directory);
  std::string path = path_;
  for (size_t i = 0; i < components.size(); ++i) {
    path += "\\" + components[i];
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryA(path.c_str(), nullptr))
        ThrowLastError(Display(directory, ""), "cannot create directory");
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
               !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      throw ToolError(Display(directory, ""), "refusing to pass through '" + components[i] +
                                                  "': not a directory (a link?)");
    }
  }
  return -1;
}

void ExtractRoot::KeepOpen(size_t, ToolFile) {}

size_t ExtractRoot::MakeDirectory(size_t below, const std::vector<std::string>& components) {
  directories_.push_back(Directory{below, components, ToolFile(), recent_.end()});
  size_t number = directories_.size() - 1;
  DirectoryFd(number);
  return number;
}

ToolFile ExtractRoot::CreateOutputFile(size_t directory, const std::string& name) {
  DirectoryFd(directory);
  std::vector<std::string> components = PathOf(directory);
  components.push_back(name);
  std::string path = Native(path_, components);
  std::string shown = Display(directory, name);
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Deleting a link removes the link itself, never its target.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(path.c_str())) ThrowLastError(shown, "cannot replace");
  }
  int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
  if (fd < 0) ThrowErrno(shown, "cannot create");
  return ToolFile(fd, shown);
}

void ExtractRoot::FinishFile(ToolFile& file, size_t directory, const std::string& name,
                             const FileEntry& entry) {
  file.Close();
  FileStamp stamp;
  stamp.Attributes = entry.Attributes;
  stamp.CreationTime = {entry.CreationTime[0], entry.CreationTime[1]};
  stamp.LastAccessTime = {entry.LastAccessTime[0], entry.LastAccessTime[1]};
  stamp.LastWriteTime = {entry.LastWriteTime[0], entry.LastWriteTime[1]};
  std::vector<std::string> components = PathOf(directory);
  components.push_back(name);
  std::string path = Native(path_, components);
  if (!ApplyAttributesAndTimes(path.c_str(), &stamp))
    throw ToolError(Display(directory, name), "cannot set times and attributes");
}
