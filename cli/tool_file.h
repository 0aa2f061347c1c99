// UnixFile: an owned file descriptor with whole-buffer reads and writes that
// report failures as ToolError naming the file.
#ifndef QLM_CLI_UNIX_FILE_H
#define QLM_CLI_UNIX_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

class UnixFile {
 public:
  UnixFile() : fd_(-1) {}
  UnixFile(int fd, const std::string& name) : fd_(fd), name_(name) {}
  UnixFile(UnixFile&& other) noexcept;
  UnixFile& operator=(UnixFile&& other) noexcept;
  ~UnixFile();

  // Opens path with flags (and mode when creating); throws on failure.
  static UnixFile Open(const std::string& path, int flags, int mode = 0);

  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Reads exactly n bytes at offset; a short file is an error.
  void ReadAt(uint64_t offset, void* buffer, size_t n) const;
  // Writes all n bytes at the current position.
  void WriteAll(const void* data, size_t n) const;
  uint64_t Size() const;
  // Closes and reports a failed close (a late write error).
  void Close();

 private:
  UnixFile(const UnixFile&) = delete;
  UnixFile& operator=(const UnixFile&) = delete;
  int fd_;
  std::string name_;
};

#endif
