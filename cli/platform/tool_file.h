// ToolFile: an owned file descriptor with whole-buffer reads and writes that
// report failures as ToolError naming the file. POSIX and Win32 (C run-time
// descriptors) variants.
#ifndef QLM_CLI_TOOL_FILE_H
#define QLM_CLI_TOOL_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

class ToolFile {
 public:
  ToolFile() : fd_(-1) {}
  ToolFile(int fd, const std::string& name) : fd_(fd), name_(name) {}
  ToolFile(ToolFile&& other) noexcept;
  ToolFile& operator=(ToolFile&& other) noexcept;
  ~ToolFile();

  // Opens path with the open() flags (and mode when creating), in binary
  // mode and not inherited by child processes; throws on failure.
  static ToolFile Open(const std::string& path, int flags, int mode = 0);
  // True when something exists at path.
  static bool Exists(const std::string& path);

  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Reads exactly n bytes at offset; a short file is an error.
  void ReadAt(uint64_t offset, void* buffer, size_t n) const;
  // Writes all n bytes at the current position.
  void WriteAll(const void* data, size_t n) const;
  uint64_t Size() const;
  // Tells the system the file will be read front to back (a hint only).
  void HintSequential() const;
  // Closes and reports a failed close (a late write error).
  void Close();

 private:
  ToolFile(const ToolFile&) = delete;
  ToolFile& operator=(const ToolFile&) = delete;
  static int CloseDescriptor(int fd);  // the platform's close
  int fd_;
  std::string name_;
};

#endif
