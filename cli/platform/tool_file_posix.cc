// ToolFile on POSIX: descriptors, pread/write and error reports.
#include "cli/platform/tool_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/tool_error.h"

int ToolFile::CloseDescriptor(int fd) { return close(fd); }

ToolFile ToolFile::Open(const std::string& path, int flags, int mode) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) ThrowErrno(path, "cannot open");
  return ToolFile(fd, path);
}

void ToolFile::ReadAt(uint64_t offset, void* buffer, size_t n) const {
  char* out = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t got = pread(fd_, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowErrno(name_, "read error");
    if (got == 0) throw ToolError(name_, "file is shorter than expected (changed while reading?)");
    out += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
}

void ToolFile::WriteAll(const void* data, size_t n) const {
  const char* in = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = write(fd_, in, n);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) ThrowErrno(name_, "write error");
    in += put;
    n -= static_cast<size_t>(put);
  }
}

bool ToolFile::Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void ToolFile::HintSequential() const { posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

uint64_t ToolFile::Size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowErrno(name_, "cannot stat");
  return static_cast<uint64_t>(st.st_size);
}
