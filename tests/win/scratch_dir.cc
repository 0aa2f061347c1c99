// ScratchDir and the file helpers of the Windows tests.
#include "tests/win/scratch_dir.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

}  // namespace

ScratchDir::ScratchDir() {
  static unsigned counter = 0;
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  char name[64];
  snprintf(name, sizeof name, "qlm-win-%lu-%u", GetCurrentProcessId(), ++counter);
  root_ = std::string(cwd);
  if (root_.back() != '\\') root_ += '\\';
  root_ += name;
  CreateDirectoryA(root_.c_str(), NULL);
}

ScratchDir::~ScratchDir() { RemoveTree(root_); }

std::string ScratchDir::Path(const std::string& name) const {
  return name.empty() ? root_ : root_ + "\\" + name;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot create %s (error %lu)\n", path.c_str(), GetLastError());
    abort();
  }
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
  CloseHandle(file);
}

std::string ReadFileBytes(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return ((int64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

std::string Pattern(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  uint32_t x = 2463534242u ^ seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = (char)x;
  }
  return bytes;
}

bool RunningUnprivileged() {
  char value[8];
  return GetEnvironmentVariableA("QLM_UNPRIVILEGED", value, sizeof value) > 0;
}
