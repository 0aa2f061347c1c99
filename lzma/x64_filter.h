// X64Filter: the decoding side of the x64 filter, a branch and address filter
// for x86-64 code. The encoder turned the relative operands of calls, jumps
// and RIP-relative memory operands into absolute block offsets (the top
// byte still 00 or FF, the three low bytes stored high byte first), which
// repeat and compress better; this turns them back, in place.
#ifndef QLM_LZMA_X64_FILTER_H
#define QLM_LZMA_X64_FILTER_H

#include <stddef.h>
#include <stdint.h>

// A candidate needs this many bytes from its first byte to be looked at: the
// longest opcode (four bytes) and its four-byte operand.
const size_t kX64FilterWindow = 8;

struct X64Filter {
  uint32_t position;  // stream offset of the next byte to decode
  uint32_t limit;     // no operand may start before this stream offset
};

void X64FilterInit(X64Filter* f);  // for a stream that starts at offset 0

// The bytes from p to the four-byte operand of the instruction the filter
// recognises at p (1 to 4), or 0. Reads p[0, 4).
unsigned X64FilterOperandOffset(const unsigned char* p);

// Decodes buffer[0, size) in place, which continues the stream at
// f->position. Returns how many bytes are final; the rest (at most 7) is
// presented again at the start of the next call with the bytes that follow.
// At the end of the stream those last bytes stay as they are.
size_t X64FilterDecode(X64Filter* f, unsigned char* buffer, size_t size);

#endif
