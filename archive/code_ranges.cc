// CodeRanges: code sections from PE section tables, as a table of ranges.
#include "archive/code_ranges.h"

#include <algorithm>

#include "archive/archive_format.h"
#include "pe/pe_headers.h"

namespace {

const uint32_t kSectionCode = 0x00000020;     // IMAGE_SCN_CNT_CODE
const uint32_t kSectionExecute = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
const uint64_t kShortestRange = 8;            // a candidate and its operand

std::vector<unsigned char> Table(const std::vector<CodeRange>& ranges) {
  std::vector<unsigned char> table(4 + 8 * ranges.size());
  StoreLE32(table.data(), static_cast<uint32_t>(ranges.size()));
  for (size_t k = 0; k < ranges.size(); ++k) {
    StoreLE32(&table[4 + 8 * k], static_cast<uint32_t>(ranges[k].Start));
    StoreLE32(&table[8 + 8 * k], static_cast<uint32_t>(ranges[k].End));
  }
  return table;
}

}  // namespace

void AddPeCodeRanges(const unsigned char* head, size_t n, uint64_t fileSize, uint64_t base,
                     std::vector<CodeRange>& ranges) {
  PeHeaders headers;
  n = static_cast<size_t>(std::min<uint64_t>({n, fileSize, kPeHeadSize}));
  if (!headers.Read(head, static_cast<uint32_t>(n))) return;
  PeBuffer bytes(head, n);
  for (uint32_t k = 0; k < headers.SectionCount(); ++k) {
    PeSection section;
    if (!headers.Section(bytes, k, section)) return;
    if (!(section.Characteristics & (kSectionCode | kSectionExecute))) continue;
    const uint64_t start = section.RawOffset;
    const uint64_t end = std::min<uint64_t>(start + section.RawSize, fileSize);
    if (start < end) ranges.push_back({base + start, base + end});
  }
}

std::vector<unsigned char> CodeRangeTable(std::vector<CodeRange> ranges, uint64_t blockSize) {
  std::sort(ranges.begin(), ranges.end(),
            [](const CodeRange& a, const CodeRange& b) { return a.Start < b.Start; });
  std::vector<CodeRange> joined;
  for (CodeRange range : ranges) {
    range.End = std::min(range.End, blockSize);
    if (range.Start >= range.End) continue;
    if (!joined.empty() && range.Start <= joined.back().End)
      joined.back().End = std::max(joined.back().End, range.End);
    else
      joined.push_back(range);
  }
  joined.erase(std::remove_if(joined.begin(), joined.end(),
                              [](const CodeRange& r) { return r.End - r.Start < kShortestRange; }),
               joined.end());
  if (joined.empty() || joined.size() > kMaxCodeRanges || blockSize > UINT32_MAX) return {};
  return Table(joined);
}

std::vector<unsigned char> SampleRangeTable(const std::vector<unsigned char>& table,
                                            const std::vector<uint64_t>& offsets,
                                            uint64_t pieceSize) {
  std::vector<CodeRange> mapped;
  const uint32_t count = table.empty() ? 0 : LoadLE32(table.data());
  for (size_t k = 0; k < offsets.size(); ++k) {
    const uint64_t from = offsets[k], to = offsets[k] + pieceSize;
    for (uint32_t r = 0; r < count; ++r) {
      const uint64_t start = std::max<uint64_t>(LoadLE32(&table[4 + 8 * r]), from);
      const uint64_t end = std::min<uint64_t>(LoadLE32(&table[8 + 8 * r]), to);
      if (start < end) mapped.push_back({start - from + k * pieceSize, end - from + k * pieceSize});
    }
  }
  // Ranges that meet at a piece's edge stay apart: each piece's bytes
  // continue no other's.
  mapped.erase(std::remove_if(mapped.begin(), mapped.end(),
                              [](const CodeRange& r) { return r.End - r.Start < kShortestRange; }),
               mapped.end());
  if (mapped.empty()) return {};
  return Table(mapped);
}
