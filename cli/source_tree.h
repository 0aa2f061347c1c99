// SourceTree: the directory tree that `pack` turns into an installer. The scan
// lists directories after their parents (entry 0 the root, empty ones kept)
// and files directory by directory, names sorted, and refuses anything an
// installer cannot carry, with a ToolError naming the path: a name that is
// not UTF-8 or has no form in the code page, one the name rule refuses, one
// longer than Windows allows (kMaxComponentUnits), two names of a directory
// that NTFS takes for one (UpcaseName), a path longer than
// kMaxStoredPathUnits. Names are stored byte for byte as the file system
// gives them: nothing is normalised.
#ifndef QLM_CLI_SOURCE_TREE_H
#define QLM_CLI_SOURCE_TREE_H

#include <stdint.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "cli/exclude_rules.h"

class CodePage;

// Throws a ToolError naming path when its last component, form (UTF-16),
// is longer than kMaxComponentUnits, or when pathUnits, the units of its
// whole stored path, pass kMaxStoredPathUnits.
void CheckWindowsLengths(const std::string& path, const std::u16string& form, size_t pathUnits);

struct SourceFile {
  std::string Path;          // for reading: the root as given, then the relative path
  std::string RelativePath;  // UTF-8, '/' between components
  std::string StoredName;    // bare name in the code page
  size_t PathUnits;          // UTF-16 units of its stored path
  FileEntry Entry;           // DirIndex, DataSize, Attributes and times set
  bool ViaLink;              // Path is a symbolic link the scan followed
  uint64_t Device, Inode;    // the file the scan saw, checked again when it is read
};

class SourceTree {
 public:
  // Scans root. Symbolic links are refused unless followSymlinks. What
  // exclude matches is left out unread, with everything below it.
  SourceTree(const std::string& root, const CodePage& codePage, bool followSymlinks,
             const ExcludeRules& exclude = ExcludeRules());

  // Relative names in the code page, '\\' between components; [0] is "".
  const std::vector<std::string>& StoredDirectories() const { return storedDirectories_; }
  const std::vector<SourceFile>& Files() const { return files_; }
  uint64_t TotalBytes() const { return totalBytes_; }

 private:
  struct Location {
    std::string relative;  // UTF-8, '/' between components
    std::string stored;    // code page, '\\' between components
    uint32_t dirIndex;
    size_t units;          // UTF-16 units of stored
  };
  void ScanDirectory(const std::string& path, const Location& here);
  std::string StoredName(const std::string& path, const std::string& name,
                         std::u16string& form) const;

  const CodePage& codePage_;
  bool followSymlinks_;
  ExcludeRules exclude_;
  std::vector<std::string> storedDirectories_;
  std::vector<SourceFile> files_;
  uint64_t totalBytes_;
  std::set<std::pair<uint64_t, uint64_t>> openDirectories_;  // device, inode: loop guard
};

#endif
