// ExtractRoot: creates directories and files below one directory and never
// outside it. No symbolic link (or, on Windows, reparse point) already inside
// the root is followed: on POSIX every component is opened with O_NOFOLLOW
// relative to its parent. An existing file is deleted and created anew, so a
// hard link cannot lead out either. POSIX and Win32 variants.
#ifndef QLM_CLI_EXTRACT_ROOT_H
#define QLM_CLI_EXTRACT_ROOT_H

#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "cli/tool_file.h"

class ExtractRoot {
 public:
  // Creates path (and its parents) when missing, and opens it.
  explicit ExtractRoot(const std::string& path);

  // Creates the directory given by its components, each one when missing.
  void MakeDirectory(const std::vector<std::string>& components) const;
  // Creates the file given by its components (parents created when missing),
  // replacing a file of that name; returns it open for writing.
  ToolFile CreateOutputFile(const std::vector<std::string>& components) const;

  // Gives a written file its stored access and write times (and on Windows
  // all stored times and attributes); a read-only one loses its write
  // permission last. Closes the file.
  void FinishFile(ToolFile& file, const std::vector<std::string>& components,
                  const FileEntry& entry) const;

  // root/a/b for messages.
  std::string Display(const std::vector<std::string>& components) const;

 private:
  // Makes sure the first count components exist as real directories; on
  // POSIX returns the last one open (on Windows an empty ToolFile).
  ToolFile OpenChain(const std::vector<std::string>& components, size_t count) const;
  std::string path_;
  ToolFile root_;  // the open root directory (POSIX)
  unsigned umask_;
};

#endif
