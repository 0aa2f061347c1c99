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
  std::vector<unsigned char> table(4 + kCodeRangeSize * ranges.size());
  StoreLE32(table.data(), static_cast<uint32_t>(ranges.size()));
  for (size_t k = 0; k < ranges.size(); ++k) {
    unsigned char* entry = &table[4 + kCodeRangeSize * k];
    StoreLE32(entry, static_cast<uint32_t>(ranges[k].Start));
    StoreLE32(entry + 4, static_cast<uint32_t>(ranges[k].End));
    StoreLE32(entry + 8, ranges[k].Span);
  }
  return table;
}

std::vector<CodeRange> Ranges(const std::vector<unsigned char>& table) {
  std::vector<CodeRange> ranges;
  const uint32_t count = table.empty() ? 0 : LoadLE32(table.data());
  for (uint32_t k = 0; k < count; ++k) {
    const unsigned char* entry = &table[4 + kCodeRangeSize * k];
    ranges.push_back({LoadLE32(entry), LoadLE32(entry + 4), LoadLE32(entry + 8)});
  }
  return ranges;
}

bool TooShort(const CodeRange& r) { return r.End - r.Start < kShortestRange; }

}  // namespace

void AddPeCodeRanges(const unsigned char* head, size_t n, uint64_t fileSize, uint64_t base,
                     std::vector<CodeRange>& ranges) {
  PeHeaders headers;
  n = static_cast<size_t>(std::min<uint64_t>({n, fileSize, kPeHeadSize}));
  if (!headers.Read(head, static_cast<uint32_t>(n))) return;
  PeBuffer bytes(head, n);
  uint32_t span = 1;
  while (span < kMaxCodeSpan && (uint64_t{span} << 24) < headers.SizeOfImage()) span <<= 1;
  for (uint32_t k = 0; k < headers.SectionCount(); ++k) {
    PeSection section;
    if (!headers.Section(bytes, k, section)) return;
    if (!(section.Characteristics & (kSectionCode | kSectionExecute))) continue;
    const uint64_t start = section.RawOffset;
    const uint64_t end = std::min<uint64_t>(start + section.RawSize, fileSize);
    if (start < end) ranges.push_back({base + start, base + end, span});
  }
}

std::vector<unsigned char> CodeRangeTable(std::vector<CodeRange> ranges, uint64_t blockSize) {
  std::sort(ranges.begin(), ranges.end(),
            [](const CodeRange& a, const CodeRange& b) { return a.Start < b.Start; });
  std::vector<CodeRange> joined;
  for (CodeRange range : ranges) {
    range.End = std::min(range.End, blockSize);
    if (!joined.empty() && range.Start <= joined.back().End) {
      if (range.Span == joined.back().Span) {
        joined.back().End = std::max(joined.back().End, range.End);
        continue;
      }
      range.Start = joined.back().End;
    }
    if (range.Start < range.End) joined.push_back(range);
  }
  joined.erase(std::remove_if(joined.begin(), joined.end(), TooShort), joined.end());
  if (joined.empty() || joined.size() > kMaxCodeRanges || blockSize > UINT32_MAX) return {};
  return Table(joined);
}

std::vector<unsigned char> SampleRangeTable(const std::vector<unsigned char>& table,
                                            const std::vector<uint64_t>& offsets,
                                            uint64_t pieceSize) {
  std::vector<CodeRange> mapped;
  for (size_t k = 0; k < offsets.size(); ++k) {
    const uint64_t from = offsets[k], to = offsets[k] + pieceSize;
    for (const CodeRange& r : Ranges(table)) {
      const uint64_t start = std::max(r.Start, from), end = std::min(r.End, to);
      if (start < end)
        mapped.push_back({start - from + k * pieceSize, end - from + k * pieceSize, r.Span});
    }
  }
  // Ranges that meet at a piece's edge stay apart: each piece's bytes
  // continue no other's.
  mapped.erase(std::remove_if(mapped.begin(), mapped.end(), TooShort), mapped.end());
  if (mapped.empty()) return {};
  return Table(mapped);
}
