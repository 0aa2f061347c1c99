// Source entries on Windows: file information by handle (a reparse point is
// reported as a symbolic link unless followed) and FindFirstFileW listings,
// names passed as UTF-16 both ways.
#include "cli/platform/source_entry.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "cli/platform/system_path.h"
#include "cli/tool_error.h"
#include "support/utf8_text.h"

namespace {

uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }
uint64_t Join(const FILETIME& t) { return Join(t.dwHighDateTime, t.dwLowDateTime); }

// NTFS takes any units as a name, an unpaired surrogate too; such a name has
// no UTF-8 form, so the tool could neither store nor open it again.
bool HasLoneSurrogate(const wchar_t* name) {
  const int32_t n = static_cast<int32_t>(wcslen(name));
  return UnitsBeforeLoneSurrogate(reinterpret_cast<const char16_t*>(name), n) != n;
}

[[noreturn]] void ThrowLastError(const std::string& path, const char* what) {
  throw ToolError(path, std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

EntryStatus StatEntry(const std::string& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = CreateFileW(SystemPath(path), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError(path, "cannot open");
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(handle, &info);
  DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (!ok) ThrowLastError(path, "cannot stat");
  EntryStatus status;
  DWORD attributes = info.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    status.Kind = EntryKind::kSymlink;
  else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    status.Kind = EntryKind::kDirectory;
  else
    status.Kind = type == FILE_TYPE_DISK ? EntryKind::kFile : EntryKind::kOther;
  status.Size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  status.Writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  status.CreationTime = Join(info.ftCreationTime);
  status.LastAccessTime = Join(info.ftLastAccessTime);
  status.LastWriteTime = Join(info.ftLastWriteTime);
  status.Device = info.dwVolumeSerialNumber;
  status.Inode = Join(info.nFileIndexHigh, info.nFileIndexLow);
  return status;
}

ToolFile OpenScannedFile(const std::string& path, bool follow, uint64_t device, uint64_t inode) {
  DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle =
      CreateFileW(SystemPath(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError(path, "cannot open");
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(handle, &info);
  DWORD type = GetFileType(handle);
  const char* problem = nullptr;
  if (!ok)
    problem = "cannot stat";
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    problem = "changed since the scan: now a link; refused";
  else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || type != FILE_TYPE_DISK)
    problem = "changed since the scan: no longer a regular file; refused";
  else if (info.dwVolumeSerialNumber != device ||
           Join(info.nFileIndexHigh, info.nFileIndexLow) != inode)
    problem = "changed since the scan: another file is there now; refused";
  int fd = problem == nullptr
               ? _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY)
               : -1;
  if (fd < 0) {
    CloseHandle(handle);
    throw ToolError(path, problem != nullptr ? problem : "cannot open");
  }
  return ToolFile(fd, path);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(SystemPath(path + "\\*"), &found);
  if (search == INVALID_HANDLE_VALUE) ThrowLastError(path, "cannot open directory");
  std::vector<std::string> names;
  do {
    std::string name = Utf8FromWide(found.cFileName, wcslen(found.cFileName));
    if (HasLoneSurrogate(found.cFileName)) {
      FindClose(search);
      throw ToolError(path + "\\" + name, "name is not valid UTF-16 (an unpaired surrogate)");
    }
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}
