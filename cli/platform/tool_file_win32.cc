// ToolFile on Windows: C run-time descriptors in binary mode, opened by wide
// path; positioned reads seek first (the tool is single-threaded).
#include "cli/platform/tool_file.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "cli/platform/system_path.h"
#include "cli/tool_error.h"

namespace {
const size_t kMaxChunk = 1u << 30;  // _read and _write take an unsigned int
}

int ToolFile::CloseDescriptor(int fd) { return _close(fd); }

ToolFile ToolFile::Open(const std::string& path, int flags, int mode) {
  int fd = _wopen(SystemPath(path), flags | _O_BINARY | _O_NOINHERIT, mode);
  if (fd < 0) ThrowErrno(path, "cannot open");
  return ToolFile(fd, path);
}

bool ToolFile::Exists(const std::string& path) { return _waccess(SystemPath(path), 0) == 0; }

void ToolFile::HintSequential() const {}

void ToolFile::ReadAt(uint64_t offset, void* buffer, size_t n) const {
  if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) ThrowErrno(name_, "seek error");
  char* out = static_cast<char*>(buffer);
  while (n > 0) {
    int got = _read(fd_, out, static_cast<unsigned>(n < kMaxChunk ? n : kMaxChunk));
    if (got < 0) ThrowErrno(name_, "read error");
    if (got == 0) throw ToolError(name_, "file is shorter than expected (changed while reading?)");
    out += got;
    n -= static_cast<size_t>(got);
  }
}

void ToolFile::WriteAll(const void* data, size_t n) const {
  const char* in = static_cast<const char*>(data);
  while (n > 0) {
    int put = _write(fd_, in, static_cast<unsigned>(n < kMaxChunk ? n : kMaxChunk));
    if (put < 0) ThrowErrno(name_, "write error");
    in += put;
    n -= static_cast<size_t>(put);
  }
}

uint64_t ToolFile::Size() const {
  struct _stati64 st;
  if (_fstati64(fd_, &st) != 0) ThrowErrno(name_, "cannot stat");
  return static_cast<uint64_t>(st.st_size);
}
