// ExtractRoot: creates directories and files below one directory and never
// outside it. Every component is opened with O_NOFOLLOW relative to its
// parent, so a symbolic link already inside the root cannot lead out of it;
// an existing file is unlinked and created anew, so a hard link cannot
// either.
#ifndef QLM_CLI_EXTRACT_ROOT_H
#define QLM_CLI_EXTRACT_ROOT_H

#include <string>
#include <vector>

#include "cli/unix_file.h"

class ExtractRoot {
 public:
  // Creates path (and its parents) when missing, and opens it.
  explicit ExtractRoot(const std::string& path);

  // Creates the directory given by its components, each one when missing.
  void MakeDirectory(const std::vector<std::string>& components) const;
  // Creates the file given by its components (parents created when missing),
  // replacing a file of that name; returns it open for writing.
  UnixFile CreateFile(const std::vector<std::string>& components) const;

  // root/a/b for messages.
  std::string Display(const std::vector<std::string>& components) const;

 private:
  // Opens the directory chain; returns the descriptor of the last one.
  UnixFile OpenChain(const std::vector<std::string>& components, size_t count) const;
  std::string path_;
  UnixFile root_;
};

#endif
