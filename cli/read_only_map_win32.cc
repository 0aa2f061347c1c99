// ReadOnlyMap on Windows: a file mapping over the descriptor's handle.
#include "cli/read_only_map.h"

#include <windows.h>
#include <io.h>

#include "cli/tool_error.h"

ReadOnlyMap::ReadOnlyMap(const ToolFile& file, uint32_t size)
    : view_(nullptr), mapping_(nullptr), size_(size) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.Fd()));
  mapping_ = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, size, nullptr);
  if (mapping_ == nullptr) throw ToolError(file.Name(), "cannot map");
  view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, size);
  if (view_ == nullptr) {
    CloseHandle(mapping_);
    throw ToolError(file.Name(), "cannot map");
  }
}

ReadOnlyMap::~ReadOnlyMap() {
  UnmapViewOfFile(view_);
  CloseHandle(mapping_);
}
