// X86Filter: E8/E9 operands from absolute back to relative.
//
// The encoder looked at every E8 or E9 byte followed by four bytes whose last
// is 00 or FF (a near target within 16 MiB). It converted the operand unless
// an unconverted E8/E9 byte within the three bytes before made the choice
// ambiguous; and where the converted operand would make that earlier byte
// look convertible, it flipped the operand's low bits once more. The bit set
// `recent` tracks those earlier bytes: bit k (1 to 3) for an E8/E9 byte k
// positions back that was left as it was, bit 4 + k when the byte four
// places after it was 00 or FF.
#include "lzma/x86_filter.h"

namespace {

inline bool IsNearTop(uint32_t b) { return b == 0 || b == 0xFF; }

// Shifts the history by distance positions; beyond 5 nothing stays.
inline uint32_t Age(uint32_t recent, uint32_t distance) {
  if (distance > 5) return 0;
  while (distance--) recent = (recent & 0x77) << 1;
  return recent;
}

}  // namespace

void X86FilterInit(X86Filter* f) {
  f->position = 0;
  f->recent = 0;
  f->sinceLast = 6;
}

size_t X86FilterDecode(X86Filter* f, unsigned char* buffer, size_t size) {
  if (size < 5) return 0;
  const size_t last = size - 5;  // the last position with a whole operand
  uint32_t recent = f->recent;
  size_t lastCandidate = 0;      // index + 6 of the last E8/E9 seen in this call
  size_t i = 0;
  uint32_t since = f->sinceLast;
  while (i <= last) {
    if ((buffer[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const uint32_t distance =
        lastCandidate ? static_cast<uint32_t>(i + 6 - lastCandidate) : since + static_cast<uint32_t>(i);
    recent = Age(recent, distance);
    lastCandidate = i + 6;
    const uint32_t top = buffer[i + 4];
    const uint32_t pattern = (recent >> 1) & 7;  // earlier bytes at 1, 2, 3 back
    const bool unambiguous = (pattern & (pattern - 1)) == 0 && (recent >> 1) < 0x10;
    if (!IsNearTop(top) || !unambiguous) {
      recent |= 1;
      if (IsNearTop(top)) recent |= 0x10;
      ++i;
      continue;
    }
    const uint32_t operand = static_cast<uint32_t>(buffer[i + 1]) |
                             (static_cast<uint32_t>(buffer[i + 2]) << 8) |
                             (static_cast<uint32_t>(buffer[i + 3]) << 16) | (top << 24);
    const uint32_t next = f->position + static_cast<uint32_t>(i) + 5;
    uint32_t target = operand - next;
    if (recent != 0) {
      // The earlier byte k back has its top byte at operand byte 4 - k; the
      // encoder flipped the bits below when that byte came out 00 or FF.
      const uint32_t k = pattern == 1 ? 1 : (pattern == 2 ? 2 : 3);
      if (IsNearTop((target >> (24 - 8 * k)) & 0xFF))
        target = (target ^ ((1u << (32 - 8 * k)) - 1)) - next;
    }
    buffer[i + 1] = static_cast<unsigned char>(target);
    buffer[i + 2] = static_cast<unsigned char>(target >> 8);
    buffer[i + 3] = static_cast<unsigned char>(target >> 16);
    buffer[i + 4] = (target >> 24) & 1 ? 0xFF : 0x00;
    recent = 0;
    i += 5;
  }
  since = lastCandidate ? static_cast<uint32_t>(i + 6 - lastCandidate) : since + static_cast<uint32_t>(i);
  f->sinceLast = since > 6 ? 6 : since;
  f->recent = recent;
  f->position += static_cast<uint32_t>(i);
  return i;
}
