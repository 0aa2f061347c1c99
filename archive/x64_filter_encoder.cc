// X64FilterEncode: relative operands to absolute block offsets, on the
// candidates X64FilterDecode finds (docs/FORMAT.md, "The x64 filter").
#include "archive/x64_filter_encoder.h"

#include <stdint.h>

#include "lzma/x64_filter.h"

void X64FilterEncode(unsigned char* data, size_t size) {
  const uint32_t span = X64FilterSpan(size);
  uint32_t limit = 0;  // no operand may start before this offset
  size_t i = 0;
  while (i + kX64FilterWindow <= size) {
    const unsigned n = X64FilterOperandOffset(data + i);
    const uint32_t at = static_cast<uint32_t>(i + n);
    if (n == 0 || at < limit) {
      ++i;
      continue;
    }
    unsigned char* q = data + i + n;
    if (!X64FilterInSpan(span, q[3])) {
      limit = at + 4;
      ++i;
      continue;
    }
    const uint32_t relative = static_cast<uint32_t>(q[0]) | (static_cast<uint32_t>(q[1]) << 8) |
                              (static_cast<uint32_t>(q[2]) << 16) |
                              (static_cast<uint32_t>(q[3]) << 24);
    const uint32_t absolute = X64FilterWrap(span, relative + at + 4);
    q[0] = static_cast<unsigned char>(absolute >> 16);
    q[1] = static_cast<unsigned char>(absolute >> 8);
    q[2] = static_cast<unsigned char>(absolute);
    q[3] = static_cast<unsigned char>(absolute >> 24);
    i += n + 4;
  }
}
