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

// The filter converts only within ranges of the stream: the whole stream,
// or the ranges of a table (the code of the programs in a block).
struct X64Filter {
  uint32_t position;  // stream offset of the next byte to decode
  uint32_t limit;     // no operand may start before this stream offset
  uint32_t span;      // operands within span x 16 MiB either way are converted
  uint32_t start;     // the range being scanned: [start, end)
  uint32_t end;
  const unsigned char* ranges;  // the ranges after it: words start, end, span (little-endian)
  uint32_t rangesLeft;
};

// The span for a block of size bytes: 1, 2, 4, ... up to 128, the least
// whose span x 64 MiB reaches size. A large program refers to its data from
// further away; a block of small ones does better with fewer conversions.
uint32_t X64FilterSpan(uint64_t size);

// For a stream of size bytes that starts at offset 0: one range, all of it.
void X64FilterInit(X64Filter* f, uint64_t size);
// After Init, the filter converts only within the count (at least 1) ranges
// of table: three little-endian words each, the start and end stream
// offsets and the range's span, with start < end <= the stream's size, each
// start at or after the previous end and the span a power of two up to 128
// (the reader checks them). table must outlive the filter.
void X64FilterSetRanges(X64Filter* f, const unsigned char* table, uint32_t count);

// The bytes from p to the four-byte operand of the instruction the filter
// recognises at p (1 to 4), or 0. Reads p[0, 4).
unsigned X64FilterOperandOffset(const unsigned char* p);

// Whether an operand's top byte is one that span converts, and value taken
// into [-span x 16 MiB, span x 16 MiB) modulo its double.
bool X64FilterInSpan(uint32_t span, unsigned top);
uint32_t X64FilterWrap(uint32_t span, uint32_t value);

// Encodes (the tool) or decodes buffer[0, size) in place: the one scan both
// directions share, so they find the same candidates. Each range is scanned
// as a stream of its own would be (its last seven bytes start no candidate),
// with offsets from the stream's start. As X64FilterDecode.
size_t X64FilterRun(X64Filter* f, unsigned char* buffer, size_t size, bool encode);

// Decodes buffer[0, size) in place, which continues the stream at
// f->position. Returns how many bytes are final; the rest (at most 7) is
// presented again at the start of the next call with the bytes that follow.
// At the end of the stream (or of the last range) those bytes stay as they are.
size_t X64FilterDecode(X64Filter* f, unsigned char* buffer, size_t size);

#endif
