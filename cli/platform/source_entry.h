// What pack needs to know about one entry of the source tree, from the
// system: listing a directory, the kind, size, write permission, times and
// identity of an entry, and opening a scanned file again for reading. POSIX
// (statx) and Win32 variants.
#ifndef QLM_CLI_SOURCE_ENTRY_H
#define QLM_CLI_SOURCE_ENTRY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "cli/platform/tool_file.h"

enum class EntryKind { kFile, kDirectory, kSymlink, kOther };

struct EntryStatus {
  EntryKind Kind;
  uint64_t Size;
  bool Writable;            // the owner may write (not read-only)
  uint64_t CreationTime;    // FILETIMEs; creation is the modification time
  uint64_t LastAccessTime;  // where the file system keeps no creation time
  uint64_t LastWriteTime;
  uint64_t Device, Inode;  // identity: the loop guard, and the file read after the scan
};

// The entry at path; with follow, what a symbolic link leads to. Throws
// ToolError naming path.
EntryStatus StatEntry(const std::string& path, bool follow);

// Opens the file at path for reading, refusing with a ToolError naming path
// anything but the regular file of the given device and inode: the tree may
// have changed since it was scanned. Without follow a symbolic link is not
// followed; a FIFO or device is never waited on.
ToolFile OpenScannedFile(const std::string& path, bool follow, uint64_t device, uint64_t inode);

// The names in a directory, "." and ".." left out, sorted bytewise.
std::vector<std::string> ListDirectory(const std::string& path);

#endif
