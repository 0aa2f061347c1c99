// Code ranges: which bytes of a block of programs the x64 filter may touch,
// from the programs' section tables, and the table that carries them.
#include "archive/code_ranges.h"

#include <gtest/gtest.h>

#include <tuple>

#include "archive/archive_format.h"
#include "tests/pe/pe_test_support.h"

namespace {

// Ranges as (start, end, span).
typedef std::vector<std::tuple<uint64_t, uint64_t, uint32_t>> Triples;

Triples Decode(const std::vector<unsigned char>& table) {
  Triples triples;
  if (table.empty()) return triples;
  const uint32_t count = LoadLE32(table.data());
  EXPECT_EQ(4 + kCodeRangeSize * size_t{count}, table.size());
  for (uint32_t k = 0; k < count; ++k) {
    const unsigned char* entry = &table[4 + kCodeRangeSize * k];
    triples.emplace_back(LoadLE32(entry), LoadLE32(entry + 4), LoadLE32(entry + 8));
  }
  return triples;
}

Triples Of(const std::vector<CodeRange>& ranges) {
  Triples triples;
  for (const CodeRange& r : ranges) triples.emplace_back(r.Start, r.End, r.Span);
  return triples;
}

TestSection Section(const char* name, size_t size, uint32_t characteristics) {
  TestSection s;
  s.Name = name;
  s.Data.assign(size, 0xCC);
  s.Characteristics = characteristics;
  return s;
}

// Sections marked as code or as executable count, data does not; raw data
// is clipped to the file, the span covers the loaded image, and a file that
// is no PE image gives nothing.
TEST(CodeRanges, CodeSectionsOfPeFiles) {
  TestImage image;
  image.Pe32Plus = true;
  image.Sections = {Section(".text", 0x600, 0x60000020),   // code, executable
                    Section(".rdata", 0x200, 0x40000040),  // data
                    Section("exec", 0x100, 0xA0000000),    // executable only
                    Section(".bss", 0, 0xC0000080),        // no raw data
                    Section("code", 0x400, 0x00000020)};   // code only, cut off below
  const Bytes pe = image.Build();
  // Sections lie from 0x400, each raw size rounded to 0x200.
  const uint64_t base = 1000;
  std::vector<CodeRange> ranges;
  AddPeCodeRanges(pe.data(), pe.size(), pe.size(), base, ranges);
  EXPECT_EQ((Triples{{base + 0x400, base + 0xA00, 1}, {base + 0xC00, base + 0xE00, 1},
                     {base + 0xE00, base + 0x1200, 1}}),
            Of(ranges));
  // Larger images: the least power of two whose 16 MiB cover SizeOfImage.
  const uint32_t sizeOfImage = Get32(pe, 0x3C) + 24 + kPeSizeOfImage;
  for (const auto& c : {std::make_pair(0x1000000u, 1u), std::make_pair(0x1000001u, 2u),
                        std::make_pair(40u << 20, 4u), std::make_pair(0xC0000000u, 128u)}) {
    Bytes large = pe;
    Put32(large, sizeOfImage, c.first);
    ranges.clear();
    AddPeCodeRanges(large.data(), large.size(), large.size(), 0, ranges);
    ASSERT_EQ(3u, ranges.size());
    EXPECT_EQ(c.second, ranges[0].Span) << "SizeOfImage " << c.first;
  }

  // The file cut inside the last section: its range ends with the file.
  ranges.clear();
  AddPeCodeRanges(pe.data(), pe.size(), 0x1000, 0, ranges);
  ASSERT_EQ(3u, ranges.size());
  EXPECT_EQ(0x1000u, ranges[2].End);

  const struct {
    const char* label;
    Bytes head;
  } nothing[] = {
      {"MZ alone", Bytes{'M', 'Z'}},
      {"section table past the bytes seen", Bytes(pe.begin(), pe.begin() + 0x1A0)},
      {"no PE signature", [&] { Bytes b = pe; b[Get32(pe, 0x3C)] = 'X'; return b; }()},
      {"text", Bytes(4096, 'a')},
  };
  for (const auto& c : nothing) {
    SCOPED_TRACE(c.label);
    ranges.clear();
    AddPeCodeRanges(c.head.data(), c.head.size(), pe.size(), 0, ranges);
    EXPECT_TRUE(ranges.empty());
  }
}

TEST(CodeRanges, TableSortsJoinsAndDrops) {
  const struct {
    const char* label;
    std::vector<CodeRange> ranges;
    uint64_t blockSize;
    Triples want;
  } cases[] = {
      {"sorted", {{500, 900, 2}, {10, 100, 1}}, 1000, {{10, 100, 1}, {500, 900, 2}}},
      {"overlapping and touching joined",
       {{10, 100, 1}, {50, 200, 1}, {200, 300, 1}, {301, 400, 1}}, 1000,
       {{10, 300, 1}, {301, 400, 1}}},
      {"another span starts where the range ends",
       {{10, 100, 1}, {50, 200, 2}, {200, 300, 2}, {250, 260, 1}}, 1000,
       {{10, 100, 1}, {100, 300, 2}}},
      {"too short to hold a candidate", {{10, 17, 1}, {20, 28, 1}}, 1000, {{20, 28, 1}}},
      {"clipped to the block", {{900, 2000, 1}, {1000, 1200, 1}}, 1000, {{900, 1000, 1}}},
      {"nothing left", {{10, 12, 1}}, 1000, {}},
      {"none", {}, 1000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<unsigned char> table = CodeRangeTable(c.ranges, c.blockSize);
    EXPECT_EQ(c.want, Decode(table));
    if (!table.empty())
      EXPECT_TRUE(AreCodeRanges(&table[4], LoadLE32(table.data()), uint32_t(c.blockSize)));
    // The reader's check refuses what the table never holds.
    for (const auto& bad : {std::make_pair(8, 0u), std::make_pair(8, 3u), std::make_pair(8, 256u),
                            std::make_pair(4, 1001u), std::make_pair(0, 2000u)}) {
      if (table.empty()) break;
      std::vector<unsigned char> changed = table;
      StoreLE32(&changed[4 + bad.first], bad.second);
      EXPECT_FALSE(AreCodeRanges(&changed[4], LoadLE32(changed.data()), uint32_t(c.blockSize)))
          << "word " << bad.first / 4 << " = " << bad.second;
    }
  }
  // More ranges than a table may hold: none, so the block is filtered whole.
  std::vector<CodeRange> many;
  for (uint64_t k = 0; k <= kMaxCodeRanges; ++k) many.push_back({16 * k, 16 * k + 8, 1});
  EXPECT_TRUE(CodeRangeTable(many, 16 * many.size()).empty());
  many.pop_back();
  EXPECT_EQ(size_t{kMaxCodeRanges}, Decode(CodeRangeTable(many, 16 * many.size())).size());
}

// The ranges within the pieces of a sample, moved to where each piece lies
// in it; ranges across a piece's edge are cut there.
TEST(CodeRanges, SampleRanges) {
  const std::vector<unsigned char> table =
      CodeRangeTable({{100, 1500, 1}, {2000, 2100, 4}, {3950, 5000, 8}}, 10000);
  EXPECT_EQ((Triples{{0, 500, 1}, {1000, 1100, 4}, {2050, 3000, 8}}),
            Decode(SampleRangeTable(table, {1000, 2000, 3900}, 1000)));
  EXPECT_TRUE(SampleRangeTable(table, {6000, 8000}, 1000).empty());
}

}  // namespace
