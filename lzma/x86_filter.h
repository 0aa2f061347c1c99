// X86Filter: the decoding side of the x86 branch-call filter. The encoder
// turned the relative targets of E8 (call) and E9 (jump) instructions into
// absolute ones, which compress better; this turns them back, in place.
#ifndef QLM_LZMA_X86_FILTER_H
#define QLM_LZMA_X86_FILTER_H

#include <stddef.h>
#include <stdint.h>

struct X86Filter {
  uint32_t position;    // stream offset of the next byte to decode
  uint32_t recent;      // unconverted E8/E9 bytes of the last three positions
  uint32_t sinceLast;   // bytes from the last E8/E9 byte to position (at most 6)
};

void X86FilterInit(X86Filter* f);  // for a stream that starts at offset 0

// Decodes buffer[0, size) in place, which continues the stream at
// f->position. Returns how many bytes are final; the rest (at most 4) is
// presented again at the start of the next call with the bytes that follow.
// At the end of the stream those last bytes stay as they are.
size_t X86FilterDecode(X86Filter* f, unsigned char* buffer, size_t size);

#endif
