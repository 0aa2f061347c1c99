// X64FilterEncode: relative operands to absolute block offsets, on the
// candidates X64FilterDecode finds (docs/FORMAT.md, "The x64 filter").
#include "archive/x64_filter_encoder.h"

#include "lzma/x64_filter.h"

void X64FilterEncode(unsigned char* data, size_t size, const unsigned char* ranges,
                     uint32_t count) {
  X64Filter filter;
  X64FilterInit(&filter, size);
  if (count) X64FilterSetRanges(&filter, ranges, count);
  // The bytes it leaves at the end never start a conversion.
  X64FilterRun(&filter, data, size, true);
}
