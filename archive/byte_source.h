// ByteSource: the one way the reader, its cursor, the self-check and the
// compressed contents read an installer: positioned reads into bounded
// buffers, every range checked against the file's size. Nothing holds a
// pointer into a mapping of the whole file, so the memory and address space
// a reader uses do not grow with the installer. The stub reads its own file
// with ReadFile, the tool with ordinary reads, tests from memory.
#ifndef QLM_ARCHIVE_BYTE_SOURCE_H
#define QLM_ARCHIVE_BYTE_SOURCE_H

#include <stdint.h>

class ByteSource {
 public:
  // Over a file of size bytes, lending windows of up to capacity bytes from
  // a buffer allocated at the first window (or by Reserve).
  ByteSource(uint32_t size, uint32_t capacity);
  virtual ~ByteSource();

  uint32_t Size() const { return size_; }
  uint32_t Capacity() const { return capacity_; }

  // The n bytes at offset (n from 1 to Capacity()) in the source's window
  // buffer, valid until the next call on this source. A window that misses
  // the buffer reads a whole buffer (from the multiple of Capacity() below
  // offset where the range fits there, else from offset; never past the
  // end), so that small reads in file order cost one read per buffer. Null
  // when the range leaves [0, Size()), or when the read failed and
  // Unreadable returned.
  const unsigned char* Window(uint32_t offset, uint32_t n);
  // Copies the n bytes at offset into out: from the buffer when it holds
  // them, through a window when n is small, else read straight into out.
  // False as Window is null (out is then left unspecified).
  bool Read(uint32_t offset, void* out, uint32_t n);
  // Read for a second stream of reads beside the one the window serves
  // (file contents beside the table): from the buffer when it holds the
  // bytes, else straight into out, leaving the buffer as it was.
  bool ReadAside(uint32_t offset, void* out, uint32_t n);
  // Allocates the window buffer now, so that a failure to allocate it is
  // raised here (KV_ErrMemory) rather than on some later thread.
  void Reserve();

 protected:
  // For a source that learns its size when it opens; forgets the buffer's
  // contents.
  void SetSize(uint32_t size);
  // Reads exactly n bytes (n > 0) at offset, a range inside the file, into
  // out. False when a read failed or the file ended first.
  virtual bool ReadAt(uint32_t offset, void* out, uint32_t n) = 0;
  // Called once for each failed ReadAt, before Window or Read report it. A
  // source that can name its file reports the failure here and does not
  // return (the stub: a file error; the tool: an error naming the file).
  // When it returns, the caller refuses the installer as damaged.
  virtual void Unreadable() {}

 private:
  ByteSource(const ByteSource&);
  ByteSource& operator=(const ByteSource&);
  bool Holds(uint32_t offset, uint32_t n) const;

  uint32_t size_;
  uint32_t capacity_;
  unsigned char* buffer_;
  uint32_t bufferStart_;   // the file offset of buffer_[0]
  uint32_t bufferLength_;  // bytes of the file held; 0 when none
};

// The bytes of a file held whole in memory (tests, fuzzers, benchmarks).
class MemoryBytes : public ByteSource {
 public:
  static const uint32_t kCapacity = 1u << 20;
  MemoryBytes(const unsigned char* data, uint32_t size);

 protected:
  bool ReadAt(uint32_t offset, void* out, uint32_t n) override;

 private:
  const unsigned char* data_;
};

#endif
