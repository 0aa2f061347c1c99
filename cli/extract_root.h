// ExtractRoot: creates directories and files below one directory and never
// outside it. No symbolic link (or, on Windows, reparse point) already inside
// the root is followed: on POSIX every component is opened with O_NOFOLLOW
// relative to its parent. Each directory made is kept by number, on POSIX
// with its descriptor open (up to a limit; the least recently used one is
// closed and later reopened the same way, relative to its parent), so a file
// is created with one call relative to its directory: extraction is linear
// in the number of entries, however deep the tree. An existing file is
// deleted and created anew, so a hard link cannot lead out either. POSIX and
// Win32 variants.
#ifndef QLM_CLI_EXTRACT_ROOT_H
#define QLM_CLI_EXTRACT_ROOT_H

#include <stddef.h>

#include <list>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "cli/tool_file.h"

class ExtractRoot {
 public:
  // The number of the root directory itself.
  static constexpr size_t kRoot = 0;

  // Creates path (and its parents) when missing, and opens it. openLimit is
  // the most directory descriptors kept open at once (0: a share of the
  // process's limit).
  explicit ExtractRoot(const std::string& path, size_t openLimit = 0);

  // Creates the directory given by its components below the directory
  // numbered below, each component when missing; returns its number.
  size_t MakeDirectory(size_t below, const std::vector<std::string>& components);
  // Creates the file name (one component) in the directory numbered
  // directory, replacing a file of that name; returns it open for writing.
  ToolFile CreateOutputFile(size_t directory, const std::string& name);

  // Gives a written file its stored access and write times (and on Windows
  // all stored times and attributes); a read-only one loses its write
  // permission last. Closes the file.
  void FinishFile(ToolFile& file, size_t directory, const std::string& name,
                  const FileEntry& entry);

  // root/a/b/name for messages (name may be empty).
  std::string Display(size_t directory, const std::string& name) const;

 private:
  struct Directory {
    size_t parent;
    std::vector<std::string> components;  // below the parent
    ToolFile open;                        // POSIX: while kept open
    std::list<size_t>::iterator recent;   // its place in recent_ while open
  };
  ExtractRoot(const ExtractRoot&) = delete;
  ExtractRoot& operator=(const ExtractRoot&) = delete;
  // Every component from the root down to directory.
  std::vector<std::string> PathOf(size_t directory) const;
  // POSIX: the directory's descriptor, reopened (with its closed ancestors)
  // when it was closed.
  int DirectoryFd(size_t directory);
  void KeepOpen(size_t directory, ToolFile file);

  std::string path_;
  ToolFile root_;  // the open root directory (POSIX)
  unsigned umask_;
  std::vector<Directory> directories_;  // [kRoot] stands for the root
  std::list<size_t> recent_;            // open directories, most recently used first
  size_t openLimit_;
};

#endif
