// AtomicOutputFile: writes go to a temporary file beside the destination,
// which is renamed over it by Commit. Until then the temporary file is removed
// again on every road out: destruction (errors, exceptions) and an
// interrupt or termination signal. So a failed run never leaves a partial
// output. POSIX and Win32 variants.
#ifndef QLM_CLI_ATOMIC_OUTPUT_H
#define QLM_CLI_ATOMIC_OUTPUT_H

#include <string>

#include "cli/platform/tool_file.h"

class AtomicOutputFile {
 public:
  // Creates the temporary file; throws ToolError naming path on failure.
  explicit AtomicOutputFile(const std::string& path);
  ~AtomicOutputFile();

  ToolFile& File() { return file_; }
  // Closes, gives the file the usual mode for new executables and renames it
  // onto the destination.
  void Commit();

 private:
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  std::string path_;
  std::string temporaryPath_;
  ToolFile file_;
  bool committed_;
};

#endif
