// ContentSource: produces one file's contents, a chunk at a time, into the
// caller's buffer. Extraction writes whatever a source produces; decrypting
// stored contents is one source, a decoder of packed contents would be another.
#ifndef QLM_DRIVER_CONTENT_SOURCE_H
#define QLM_DRIVER_CONTENT_SOURCE_H

#include <stdint.h>

class ContentSource {
 public:
  // Writes the next at most capacity bytes of the contents into buffer and
  // returns how many it wrote: 0 once every byte was produced. Throws
  // KV_Exception when it cannot go on.
  virtual uint32_t NextChunk(unsigned char* buffer, uint32_t capacity) = 0;

 protected:
  ~ContentSource() {}  // never deleted through this interface
};

#endif
