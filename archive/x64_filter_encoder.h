// X64FilterEncode: the encoding side of the x64 filter (the tool only), over
// a whole buffer at once (a sample); blocks stream through X64FilterRun.
// lzma/x64_filter.h decodes it.
#ifndef QLM_ARCHIVE_X64_FILTER_ENCODER_H
#define QLM_ARCHIVE_X64_FILTER_ENCODER_H

#include <stddef.h>
#include <stdint.h>

// Encodes data[0, size) in place; offset 0 is the block's first byte. With
// count ranges (X64FilterSetRanges), only within them.
void X64FilterEncode(unsigned char* data, size_t size, const unsigned char* ranges = 0,
                     uint32_t count = 0);

#endif
