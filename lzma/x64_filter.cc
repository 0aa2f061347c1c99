// X64Filter: operands from absolute block offsets back to relative.
//
// Candidates are recognised by their opcode bytes, which the filter never
// changes, so the encoder and this decoder find the same ones. (Conditional
// jumps are left alone: mostly short hops within a function, their relative
// operands repeat better than absolute ones.) A candidate whose operand's
// top byte is within the span of 00 or FF (a target within 16 MiB either
// way, more in blocks over 64 MiB: X64FilterSpan) was converted; that top
// byte stays within it through the conversion, so the test gives the same
// answer on both sides. A later conversion must not change the top byte of
// an earlier candidate that was left as it was: `limit` keeps operands from
// starting at or before it.
#include "lzma/x64_filter.h"

namespace {

// Opcodes taking a ModRM byte whose mod 00, r/m 101 form is a RIP-relative
// disp32: one bit per byte value, low bit first. After a REX prefix
// (40-4F): kRexOpcodes; without one: kPlainOpcodes; after 0F (with or
// without REX): kEscapedOpcodes.
const unsigned char kRexOpcodes[32] = {
    0x0F, 0x0F, 0x0A, 0x0A, 0x0F, 0x0F, 0x0F, 0x0F,
    0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
    0xF0, 0x2F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
};
const unsigned char kPlainOpcodes[32] = {
    0x08, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x0A,
    0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
    0x28, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
};
const unsigned char kEscapedOpcodes[32] = {
    0x00, 0x00, 0xFF, 0x81, 0x00, 0xF7, 0x00, 0x00,
    0xFF, 0xFF, 0xF2, 0xFF, 0x00, 0xC0, 0x00, 0xC0,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xC0, 0xC0,
    0x00, 0x00, 0x50, 0x08, 0x00, 0x88, 0x00, 0x4C,
};

inline bool Has(const unsigned char* table, unsigned byte) {
  return (table[byte >> 3] >> (byte & 7)) & 1;
}

inline uint32_t Load32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

uint32_t X64FilterSpan(uint64_t size) {
  uint32_t span = 1;
  while (span < 128 && (uint64_t{span} << 26) < size) span <<= 1;
  return span;
}

void X64FilterInit(X64Filter* f, uint64_t size) {
  f->position = 0;
  f->limit = 0;
  f->span = X64FilterSpan(size);
  f->start = 0;
  f->end = static_cast<uint32_t>(size);  // a filtered block is under 4 GiB
  f->ranges = 0;
  f->rangesLeft = 0;
}

void X64FilterSetRanges(X64Filter* f, const unsigned char* table, uint32_t count) {
  f->start = Load32(table);
  f->end = Load32(table + 4);
  f->span = Load32(table + 8);
  f->ranges = table + 12;
  f->rangesLeft = count - 1;
}

bool X64FilterInSpan(uint32_t span, unsigned top) { return top < span || top >= 256 - span; }

uint32_t X64FilterWrap(uint32_t span, uint32_t value) {
  const uint32_t half = span << 24;
  return ((value + half) & (2 * half - 1)) - half;
}

unsigned X64FilterOperandOffset(const unsigned char* p) {
  const unsigned b = p[0];
  if ((b & 0xFE) == 0xE8) return 1;  // call, jmp rel32
  const unsigned rex = (b & 0xF0) == 0x40;
  const unsigned char* table = rex ? kRexOpcodes : kPlainOpcodes;
  unsigned n = rex;
  if (p[n] == 0x0F) {
    table = kEscapedOpcodes;
    ++n;
  }
  if (!Has(table, p[n]) || (p[n + 1] & 0xC7) != 0x05) return 0;
  return n + 2;
}

size_t X64FilterRun(X64Filter* f, unsigned char* buffer, size_t size, bool encode) {
  size_t i = 0;
  while (i < size) {
    const uint32_t p = f->position + static_cast<uint32_t>(i);
    if (p >= f->end) {
      if (f->rangesLeft == 0) {  // past the last range: the rest stays as it is
        i = size;
        break;
      }
      X64FilterSetRanges(f, f->ranges, f->rangesLeft);
      continue;
    }
    // Between ranges, and a range's last seven bytes, start no candidate.
    if (p < f->start || f->end - p < kX64FilterWindow) {
      ++i;
      continue;
    }
    if (size - i < kX64FilterWindow) break;  // the rest waits for the bytes after it
    const unsigned n = X64FilterOperandOffset(buffer + i);
    const uint32_t at = p + n;  // the operand's offset
    if (n == 0 || at < f->limit) {
      ++i;
      continue;
    }
    unsigned char* q = buffer + i + n;
    if (!X64FilterInSpan(f->span, q[3])) {
      f->limit = at + 4;
      ++i;
      continue;
    }
    if (encode) {
      const uint32_t absolute = X64FilterWrap(f->span, Load32(q) + at + 4);
      q[0] = static_cast<unsigned char>(absolute >> 16);
      q[1] = static_cast<unsigned char>(absolute >> 8);
      q[2] = static_cast<unsigned char>(absolute);
      q[3] = static_cast<unsigned char>(absolute >> 24);
    } else {
      const uint32_t stored = (static_cast<uint32_t>(q[3]) << 24) |
                              (static_cast<uint32_t>(q[0]) << 16) |
                              (static_cast<uint32_t>(q[1]) << 8) | q[2];
      const uint32_t relative = X64FilterWrap(f->span, stored - (at + 4));
      q[0] = static_cast<unsigned char>(relative);
      q[1] = static_cast<unsigned char>(relative >> 8);
      q[2] = static_cast<unsigned char>(relative >> 16);
      q[3] = static_cast<unsigned char>(relative >> 24);
    }
    i += n + 4;
  }
  f->position += static_cast<uint32_t>(i);
  return i;
}

size_t X64FilterDecode(X64Filter* f, unsigned char* buffer, size_t size) {
  return X64FilterRun(f, buffer, size, false);
}
