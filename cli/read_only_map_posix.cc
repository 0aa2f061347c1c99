// ReadOnlyMap on POSIX: mmap.
#include "cli/read_only_map.h"

#include <sys/mman.h>

#include "cli/tool_error.h"

ReadOnlyMap::ReadOnlyMap(const ToolFile& file, uint32_t size)
    : view_(nullptr), mapping_(nullptr), size_(size) {
  void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, file.Fd(), 0);
  if (view == MAP_FAILED) ThrowErrno(file.Name(), "cannot map");
  view_ = view;
}

ReadOnlyMap::~ReadOnlyMap() { munmap(view_, size_); }
