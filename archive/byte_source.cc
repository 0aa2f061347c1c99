// ByteSource: the window buffer and the bounds of every read.
#include "archive/byte_source.h"

#include <stdlib.h>
#include <string.h>

#include "support/kv_exception.h"

ByteSource::ByteSource(uint32_t size, uint32_t capacity)
    : size_(size), capacity_(capacity ? capacity : 1), buffer_(0), bufferStart_(0),
      bufferLength_(0) {}

ByteSource::~ByteSource() { free(buffer_); }

void ByteSource::SetSize(uint32_t size) {
  size_ = size;
  bufferLength_ = 0;
}

void ByteSource::Reserve() {
  if (buffer_) return;
  buffer_ = static_cast<unsigned char*>(malloc(capacity_));
  if (!buffer_) RaiseError(KV_ErrMemory);
}

bool ByteSource::Holds(uint32_t offset, uint32_t n) const {
  return offset >= bufferStart_ && offset - bufferStart_ <= bufferLength_ &&
         n <= bufferLength_ - (offset - bufferStart_);
}

const unsigned char* ByteSource::Window(uint32_t offset, uint32_t n) {
  if (n == 0 || n > capacity_ || offset > size_ || n > size_ - offset) return 0;
  if (!Holds(offset, n)) {
    Reserve();
    // Windows start at a multiple of the capacity where the range fits
    // there, so that reads in file order fall on the same boundaries.
    uint32_t start = offset - offset % capacity_;
    if (offset - start > capacity_ - n) start = offset;
    const uint32_t ahead = size_ - start < capacity_ ? size_ - start : capacity_;
    bufferLength_ = 0;
    if (!ReadAt(start, buffer_, ahead)) {
      Unreadable();
      return 0;
    }
    bufferStart_ = start;
    bufferLength_ = ahead;
  }
  return buffer_ + (offset - bufferStart_);
}

bool ByteSource::Read(uint32_t offset, void* out, uint32_t n) {
  if (n == 0 || n > capacity_ / 2 || Holds(offset, n)) return ReadAside(offset, out, n);
  const unsigned char* window = Window(offset, n);
  if (!window) return false;
  memcpy(out, window, n);
  return true;
}

bool ByteSource::ReadAside(uint32_t offset, void* out, uint32_t n) {
  if (offset > size_ || n > size_ - offset) return false;
  if (n == 0) return true;
  if (Holds(offset, n)) {
    memcpy(out, buffer_ + (offset - bufferStart_), n);
    return true;
  }
  if (ReadAt(offset, out, n)) return true;
  Unreadable();
  return false;
}

MemoryBytes::MemoryBytes(const unsigned char* data, uint32_t size)
    : ByteSource(data ? size : 0, kCapacity), data_(data) {}

bool MemoryBytes::ReadAt(uint32_t offset, void* out, uint32_t n) {
  memcpy(out, data_ + offset, n);
  return true;
}
