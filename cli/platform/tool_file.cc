// ToolFile: ownership of the descriptor, shared by both platforms.
#include "cli/platform/tool_file.h"

#include "cli/tool_error.h"

ToolFile::ToolFile(ToolFile&& other) noexcept : fd_(other.fd_), name_(other.name_) {
  other.fd_ = -1;
}

ToolFile& ToolFile::operator=(ToolFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) CloseDescriptor(fd_);
    fd_ = other.fd_;
    name_ = other.name_;
    other.fd_ = -1;
  }
  return *this;
}

ToolFile::~ToolFile() {
  if (fd_ >= 0) CloseDescriptor(fd_);
}

void ToolFile::Close() {
  int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && CloseDescriptor(fd) != 0) ThrowErrno(name_, "write error");
}
