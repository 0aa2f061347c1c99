// ExtractRoot on Windows: every component is checked before use, and a
// reparse point (symbolic link or junction) inside the root is refused.
#include "cli/extract_root.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "cli/tool_error.h"
#include "support/fs_helpers.h"

namespace {

std::string Native(const std::string& root, const std::vector<std::string>& components,
                   size_t count) {
  std::string path = root;
  for (size_t i = 0; i < count; ++i) path += "\\" + components[i];
  return path;
}

[[noreturn]] void ThrowLastError(const std::string& path, const char* what) {
  throw ToolError(path, std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

ExtractRoot::ExtractRoot(const std::string& path) : path_(path), umask_(0) {
  if (!PathExists(path.c_str()) && !CreateDirectoryPath(path.c_str()))
    ThrowLastError(path, "cannot create directory");
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw ToolError(path, "not a directory");
}

ToolFile ExtractRoot::OpenChain(const std::vector<std::string>& components, size_t count) const {
  for (size_t i = 1; i <= count; ++i) {
    std::string path = Native(path_, components, i);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryA(path.c_str(), nullptr))
        ThrowLastError(Display(components), "cannot create directory");
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
               !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      throw ToolError(Display(components), "refusing to pass through '" + components[i - 1] +
                                               "': not a directory (a link?)");
    }
  }
  return ToolFile();
}

void ExtractRoot::MakeDirectory(const std::vector<std::string>& components) const {
  OpenChain(components, components.size());
}

ToolFile ExtractRoot::CreateOutputFile(const std::vector<std::string>& components) const {
  OpenChain(components, components.size() - 1);
  std::string path = Native(path_, components, components.size());
  std::string shown = Display(components);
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

void ExtractRoot::FinishFile(ToolFile& file, const std::vector<std::string>& components,
                             const FileEntry& entry) const {
  file.Close();
  FileStamp stamp;
  stamp.Attributes = entry.Attributes;
  stamp.CreationTime = {entry.CreationTime[0], entry.CreationTime[1]};
  stamp.LastAccessTime = {entry.LastAccessTime[0], entry.LastAccessTime[1]};
  stamp.LastWriteTime = {entry.LastWriteTime[0], entry.LastWriteTime[1]};
  std::string path = Native(path_, components, components.size());
  if (!ApplyAttributesAndTimes(path.c_str(), &stamp))
    throw ToolError(Display(components), "cannot set times and attributes");
}
