// ExtractRoot on Windows: every component is checked before use, and a
// reparse point (symbolic link or junction) inside the root is refused. Paths
// go to the wide functions (SystemPath: no length limit); the check runs down
// the whole chain again for every file: a directory swapped for a junction
// meanwhile is caught.
#include "cli/platform/extract_root.h"

#include <windows.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "cli/platform/system_path.h"
#include "cli/tool_error.h"

namespace {

std::string Native(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& c : components) path += "\\" + c;
  return path;
}

[[noreturn]] void ThrowLastError(const std::string& path, const char* what) {
  throw ToolError(path, std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(SystemPath(path)); }

bool PathExists(const std::string& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

// The stored times, then the attributes (read-only last, or the times could
// not be set).
bool ApplyStamp(const std::string& path, const FileEntry& entry) {
  const SystemPath wide(path);
  HANDLE file = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME creation = {entry.CreationTime[0], entry.CreationTime[1]};
  FILETIME access = {entry.LastAccessTime[0], entry.LastAccessTime[1]};
  FILETIME write = {entry.LastWriteTime[0], entry.LastWriteTime[1]};
  const bool ok = SetFileTime(file, &creation, &access, &write) != 0;
  CloseHandle(file);
  return ok && SetFileAttributesW(wide, entry.Attributes);
}

// The directory above path ("." for a bare name or a drive's root).
std::string Parent(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return slash == 0 || (slash == 2 && path[1] == ':') ? path.substr(0, slash + 1)
                                                       : path.substr(0, slash);
}

// Creates path and its missing parents; returns those it created, outermost
// first.
std::vector<std::string> MakeParents(const std::string& path) {
  std::vector<std::string> missing;
  for (std::string p = path; !PathExists(p); p = Parent(p)) {
    missing.insert(missing.begin(), p);
    if (p == Parent(p)) break;
  }
  std::vector<std::string> made;
  for (const std::string& p : missing) {
    if (CreateDirectoryW(SystemPath(p), nullptr)) {
      made.push_back(p);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      const DWORD code = GetLastError();
      for (size_t i = made.size(); i-- > 0;) RemoveDirectoryW(SystemPath(made[i]));
      SetLastError(code);
      ThrowLastError(p, "cannot create directory");
    }
  }
  return made;
}

// Deletes a file whatever its attributes; false when it could not.
bool DeleteAnyFile(const std::string& path) {
  const SystemPath wide(path);
  SetFileAttributesW(wide, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(wide) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

ExtractRoot::ExtractRoot(const std::string& path, size_t openLimit)
    : path_(path), umask_(0), openLimit_(openLimit), committed_(0), done_(false) {
  madeParents_ = MakeParents(path);
  DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    RollBack();
    throw ToolError(path, "not a directory");
  }
  directories_.push_back(Directory{kRoot, {}, ToolFile(), recent_.end()});
}

uint64_t ExtractRoot::AvailableBytes(const std::string& path) {
  std::string probe = path.empty() ? "." : path;
  while (!PathExists(probe) && probe != Parent(probe)) probe = Parent(probe);
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(SystemPath(probe), &available, nullptr, nullptr))
    ThrowLastError(path, "cannot read the free space");
  return available.QuadPart;
}

// Makes sure every component of the directory exists as a real directory.
int ExtractRoot::DirectoryFd(size_t directory) {
  std::vector<std::string> components = PathOf(directory);
  std::string path = path_;
  for (size_t i = 0; i < components.size(); ++i) {
    path += "\\" + components[i];
    DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryW(SystemPath(path), nullptr))
        ThrowLastError(Display(directory, ""), "cannot create directory");
      madeDirectories_.emplace_back(components.begin(), components.begin() + i + 1);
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
  const std::string folder = Native(path_, components);
  const std::string shown = Display(directory, name);
  const DWORD attributes = AttributesOf(folder + "\\" + name);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  const DWORD directoryOnly = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (exists && (attributes & directoryOnly) == FILE_ATTRIBUTE_DIRECTORY)
    throw ToolError(shown, "cannot replace a directory with a file");
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temporary = "~qlm" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(staged_.size()) + "-" + std::to_string(attempt) + ".tmp";
    fd = _wopen(SystemPath(folder + "\\" + temporary),
                _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno != EEXIST) ThrowErrno(shown, "cannot create");
  }
  staged_.push_back(Staged{directory, temporary, name, exists});
  return ToolFile(fd, shown);
}

void ExtractRoot::FinishFile(ToolFile& file, size_t directory, const std::string& name,
                             const FileEntry& entry) {
  file.Close();
  std::vector<std::string> components = PathOf(directory);
  components.push_back(staged_.back().temporary);
  if (!ApplyStamp(Native(path_, components), entry))
    throw ToolError(Display(directory, name), "cannot set times and attributes");
}

// A file already there may be read-only, hidden or system; a link is
// replaced itself, never its target.
void ExtractRoot::Commit() {
  for (; committed_ < staged_.size(); ++committed_) {
    const Staged& s = staged_[committed_];
    DirectoryFd(s.directory);
    const std::string folder = Native(path_, PathOf(s.directory));
    const std::string target = folder + "\\" + s.name;
    const SystemPath wide(target);
    if (GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesW(wide, FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(SystemPath(folder + "\\" + s.temporary), wide,
                     MOVEFILE_REPLACE_EXISTING))
      ThrowLastError(Display(s.directory, s.name), "cannot put the file in place");
  }
  done_ = true;
}

bool ExtractRoot::RemoveFile(size_t directory, const std::string& name) {
  return DeleteAnyFile(Native(path_, PathOf(directory)) + "\\" + name);
}

bool ExtractRoot::RemoveMadeDirectory(const std::vector<std::string>& path) {
  return RemoveMadeParent(Native(path_, path));
}

void ExtractRoot::CloseDirectories() {}

bool ExtractRoot::RemoveMadeParent(const std::string& path) {
  return RemoveDirectoryW(SystemPath(path)) || GetLastError() == ERROR_FILE_NOT_FOUND;
}
