// ScratchDir: a fresh directory under the current one for a Windows test,
// removed with everything in it (read-only files too) at the end; and small
// file helpers for reading results back.
#ifndef QLM_TESTS_WIN_SCRATCH_DIR_H
#define QLM_TESTS_WIN_SCRATCH_DIR_H

#include <windows.h>

#include <stdint.h>

#include <string>

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  // Full path (drive-prefixed, no trailing separator) of name inside it.
  std::string Path(const std::string& name = "") const;

 private:
  std::string root_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
// -1 when the file cannot be opened.
int64_t FileSizeOf(const std::string& path);
// A recognisable pattern of n bytes; seed picks the pattern.
std::string Pattern(size_t n, unsigned seed);
// True when the tests run as an unprivileged Wine user (set by the harness);
// only then does the read-only attribute keep a file from being written.
bool RunningUnprivileged();

#endif
