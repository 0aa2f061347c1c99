// ExtractRoot: creates directories and files below one directory and never
// outside it. No symbolic link (or, on Windows, reparse point) already inside
// the root is followed: on POSIX every component is opened with O_NOFOLLOW
// relative to its parent. Each directory made is kept by number, on POSIX
// with its descriptor open (up to a limit; the least recently used one is
// closed and later reopened the same way, relative to its parent), so a file
// is created with one call relative to its directory: extraction is linear
// in the number of entries, however deep the tree.
//
// A file is written under a temporary name beside its place, and Commit
// renames every file onto its name once all are written: until then nothing
// that was in the directory before is touched, and a file already there is
// replaced by the rename, so a hard link cannot lead out either. A root
// destroyed without Commit (any failure) removes everything it made: the
// files it wrote, the directories it created, and the root and its parents
// when it created them. POSIX and Win32 variants.
#ifndef QLM_CLI_EXTRACT_ROOT_H
#define QLM_CLI_EXTRACT_ROOT_H

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "cli/platform/tool_file.h"

class ExtractRoot {
 public:
  // The number of the root directory itself.
  static constexpr size_t kRoot = 0;

  // Creates path (and its parents) when missing, and opens it. openLimit is
  // the most directory descriptors kept open at once (0: a share of the
  // process's limit).
  explicit ExtractRoot(const std::string& path, size_t openLimit = 0);
  // Without Commit, removes everything the root made (a warning names what
  // could not be removed).
  ~ExtractRoot();

  // The bytes this process may still write on the file system that holds
  // path (or would hold it: its nearest existing ancestor's).
  static uint64_t AvailableBytes(const std::string& path);

  // Creates the directory given by its components below the directory
  // numbered below, each component when missing; returns its number.
  size_t MakeDirectory(size_t below, const std::vector<std::string>& components);
  // Creates the file for name (one component) in the directory numbered
  // directory, under a temporary name, and returns it open for writing.
  // Commit puts it in place of a file of that name; a directory of that
  // name is refused here.
  ToolFile CreateOutputFile(size_t directory, const std::string& name);

  // Gives the file CreateOutputFile returned last its stored access and
  // write times (and on Windows all stored times and attributes); a
  // read-only one loses its write permission last. Closes the file.
  void FinishFile(ToolFile& file, size_t directory, const std::string& name,
                  const FileEntry& entry);

  // Renames every file written onto its name, in the order they were
  // created (of two with one name the later stays). Called once, after the
  // last file; afterwards the root removes nothing.
  void Commit();

  // root/a/b/name for messages (name may be empty).
  std::string Display(size_t directory, const std::string& name) const;

 private:
  struct Directory {
    size_t parent;
    std::vector<std::string> components;  // below the parent
    ToolFile open;                        // POSIX: while kept open
    std::list<size_t>::iterator recent;   // its place in recent_ while open
  };
  // A file written under a temporary name, waiting for Commit.
  struct Staged {
    size_t directory;
    std::string temporary, name;
    bool replaces;  // a file of that name was there when it was created
  };
  ExtractRoot(const ExtractRoot&) = delete;
  ExtractRoot& operator=(const ExtractRoot&) = delete;
  // Every component from the root down to directory.
  std::vector<std::string> PathOf(size_t directory) const;
  // POSIX: the directory's descriptor, reopened (with its closed ancestors)
  // when it was closed.
  int DirectoryFd(size_t directory);
  void KeepOpen(size_t directory, ToolFile file);
  // Removes what the root made; never throws.
  void RollBack();
  // RollBack's steps, per system; each false when what it names stays.
  bool RemoveFile(size_t directory, const std::string& name);
  bool RemoveMadeDirectory(const std::vector<std::string>& path);  // below the root
  void CloseDirectories();  // before the root itself goes
  static bool RemoveMadeParent(const std::string& path);

  std::string path_;
  ToolFile root_;  // the open root directory (POSIX)
  unsigned umask_;
  std::vector<Directory> directories_;  // [kRoot] stands for the root
  std::list<size_t> recent_;            // open directories, most recently used first
  size_t openLimit_;
  std::vector<std::string> madeParents_;  // the root and parents it created, outermost first
  std::vector<std::vector<std::string>> madeDirectories_;  // below the root, in the order made
  std::vector<Staged> staged_;
  size_t committed_;  // staged files renamed onto their names so far
  bool done_;         // Commit finished
};

#endif
