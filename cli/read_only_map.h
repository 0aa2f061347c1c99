// ReadOnlyMap: a read-only mapping of a whole open file. Pages become
// resident only when touched. POSIX (mmap) and Win32 variants.
#ifndef QLM_CLI_READ_ONLY_MAP_H
#define QLM_CLI_READ_ONLY_MAP_H

#include <stdint.h>

#include "cli/tool_file.h"

class ReadOnlyMap {
 public:
  // Maps size bytes (more than 0) of file; throws ToolError naming it.
  ReadOnlyMap(const ToolFile& file, uint32_t size);
  ~ReadOnlyMap();
  const unsigned char* Data() const { return static_cast<const unsigned char*>(view_); }

 private:
  ReadOnlyMap(const ReadOnlyMap&) = delete;
  ReadOnlyMap& operator=(const ReadOnlyMap&) = delete;
  void* view_;
  void* mapping_;  // the Win32 mapping handle; unused on POSIX
  uint32_t size_;
};

#endif
