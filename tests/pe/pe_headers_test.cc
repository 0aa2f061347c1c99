// PeHeaders: the build's stubs read as objdump reads them, damaged headers
// refused, every cut of an image read inside its bytes, and RVAs mapped to
// file offsets only inside a section's loaded raw data.
#include "pe/pe_headers.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/pe/pe_test_support.h"

namespace {

TestImage ThreeSections() {
  TestImage image;
  image.Sections.push_back({".text", Bytes(0x300, 0x90), 0, 0x60000020});
  image.Sections.push_back({".bss", Bytes(), 0x80, 0xC0000080});
  image.Sections.push_back({".data", Bytes(0x20, 0x11), 0x10, 0xC0000040});
  return image;
}

TEST(PeHeadersTest, ReadsTheBuildsStubs) {
  struct Case {
    const char* Arch;
    uint16_t Machine;
    bool Pe32Plus;
  } cases[] = {{"x86", 0x14C, false}, {"x64", 0x8664, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Arch);
    Bytes image = StubImage(c.Arch);
    ASSERT_FALSE(image.empty());
    PeHeaders h = HeadersOf(image);
    EXPECT_EQ(h.Machine(), c.Machine);
    EXPECT_EQ(h.Pe32Plus(), c.Pe32Plus);
    EXPECT_EQ(h.TimeDateStamp(), 0u);  // reproducible builds carry no link time
    EXPECT_EQ((h.FileAlignment()), 0x200u);
    EXPECT_EQ((h.SectionAlignment()), 0x1000u);
    EXPECT_EQ(h.DirectoryCount(), 16u);
    std::vector<PeSection> sections = SectionsOf(image);
    ASSERT_GE(sections.size(), 3u);
    EXPECT_STREQ(sections[0].Name, ".text");
    EXPECT_STREQ(sections[sections.size() - 2].Name, ".rsrc");
    EXPECT_STREQ(sections.back().Name, ".reloc");
    uint32_t rva, size;
    ASSERT_TRUE(h.Directory(kPeResourceDirectory, rva, size));
    EXPECT_EQ(rva, sections[sections.size() - 2].VirtualAddress);
    ASSERT_TRUE(h.Directory(kPeRelocationDirectory, rva, size));
    EXPECT_EQ(rva, sections.back().VirtualAddress);
    EXPECT_TRUE(h.Directory(kPeDebugDirectory, rva, size));
    EXPECT_EQ(rva, 0u);  // no debug directory, with its own time stamp
    const PeSection& last = sections.back();
    EXPECT_EQ(h.SizeOfImage(), (last.VirtualAddress + last.Span() + 0xFFF) & ~0xFFFu);
    PeBuffer bytes(image.data(), image.size());
    uint64_t offset;
    ASSERT_TRUE(h.RvaToOffset(bytes, sections[0].VirtualAddress + 5, 4, offset));
    EXPECT_EQ(offset, sections[0].RawOffset + 5u);
    EXPECT_EQ(PeLoad16(&image[h.OptionalOffset()]), c.Pe32Plus ? 0x20B : 0x10B);
  }
}

TEST(PeHeadersTest, DamagedHeadersAreNotAnImage) {
  const Bytes good = ThreeSections().Build();
  const uint32_t pe = Get32(good, 0x3C), optional = pe + 24;
  struct Case {
    const char* Label;
    void (*Damage)(Bytes&, uint32_t pe);
  } cases[] = {
      {"no MZ", [](Bytes& b, uint32_t) { b[1] = 'X'; }},
      {"e_lfanew past the end", [](Bytes& b, uint32_t) { Put32(b, 0x3C, 0xFFFFFFF0); }},
      {"signature cut by the end", [](Bytes& b, uint32_t) {
         Put32(b, 0x3C, static_cast<uint32_t>(b.size() - 10)); }},
      {"no PE signature", [](Bytes& b, uint32_t pe) { b[pe + 1] = 'X'; }},
      {"optional header too small for its fields", [](Bytes& b, uint32_t pe) {
         Put16(b, pe + 20, 90); }},
      {"optional header past the end", [](Bytes& b, uint32_t pe) {
         Put16(b, pe + 20, 0xFFFF); b.resize(pe + 24 + 0x1000); }},
      {"ROM magic", [](Bytes& b, uint32_t pe) { Put16(b, pe + 24, 0x107); }},
      {"PE32+ magic in a PE32 header", [](Bytes& b, uint32_t pe) {
         Put16(b, pe + 24, 0x20B); Put16(b, pe + 20, 110); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Bytes b = good;
    c.Damage(b, pe);
    PeHeaders h;
    EXPECT_FALSE(h.Read(b.data(), static_cast<uint32_t>(b.size())));
    EXPECT_FALSE(h.Valid());
    uint32_t rva, size;
    EXPECT_FALSE(h.Directory(kPeResourceDirectory, rva, size));
  }
  // Directory entries the header has no room for, or does not count, are absent.
  Bytes b = good;
  Put32(b, optional + 92, 3);
  PeHeaders h = HeadersOf(b);
  uint32_t rva, size;
  EXPECT_TRUE(h.Directory(2, rva, size));
  EXPECT_FALSE(h.Directory(kPeSecurityDirectory, rva, size));
  b = good;
  Put32(b, optional + 92, 0xFFFFFFFF);
  EXPECT_EQ(HeadersOf(b).DirectoryCount(), 16u);
  // An optional header that ends inside an entry holds only the entries
  // before it: here half of the resource entry (PE32: the directory at 96).
  b = good;
  Put16(b, pe + 20, 96 + 2 * 8 + 4);
  h = HeadersOf(b);
  EXPECT_EQ(h.DirectoryCount(), 2u);
  EXPECT_TRUE(h.Directory(1, rva, size));
  EXPECT_FALSE(h.Directory(kPeResourceDirectory, rva, size));
}

TEST(PeHeadersTest, EveryCutImageIsReadInsideItsBytes) {
  const Bytes image = ThreeSections().Build();
  const PeHeaders whole = HeadersOf(image);
  ASSERT_EQ(whole.SectionCount(), 3u);
  for (size_t n = 0; n <= image.size(); ++n) {
    PeBuffer bytes(image.data(), n);
    PeHeaders h;
    const bool read = h.Read(image.data(), static_cast<uint32_t>(n));
    ASSERT_EQ(read, n >= whole.OptionalEnd()) << n;
    for (uint32_t i = 0; read && i < 3; ++i) {
      PeSection s;
      EXPECT_EQ(h.Section(bytes, i, s), n >= whole.SectionTableOffset() + 40 * (i + 1)) << n;
    }
  }
}

TEST(PeHeadersTest, RvasMapOnlyIntoLoadedRawData) {
  TestImage t = ThreeSections();
  const Bytes image = t.Build();
  PeBuffer bytes(image.data(), image.size());
  const PeHeaders h = HeadersOf(image);
  const std::vector<PeSection> s = SectionsOf(image);
  struct Case {
    uint32_t Rva, N;
    bool Found;
    uint64_t Offset;
  } cases[] = {
      {s[0].VirtualAddress, 0x300, true, s[0].RawOffset},
      {s[0].VirtualAddress + 0x2FF, 1, true, s[0].RawOffset + 0x2FFu},
      {s[0].VirtualAddress + 0x2FF, 2, false, 0},  // past VirtualSize, inside the raw padding
      {s[0].VirtualAddress - 1, 1, false, 0},      // the headers
      {s[1].VirtualAddress, 1, false, 0},          // no raw data
      {s[2].VirtualAddress + 0xF, 1, true, s[2].RawOffset + 0xFu},
      {s[2].VirtualAddress + 0x10, 1, false, 0},   // raw data beyond VirtualSize 0x10
      {0xFFFFFFFF, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rva);
    uint64_t offset = 0;
    EXPECT_EQ(h.RvaToOffset(bytes, c.Rva, c.N, offset), c.Found);
    if (c.Found) {
      EXPECT_EQ(offset, c.Offset);
    }
  }
}

}  // namespace
