// CompactHeaders: images laid out as the linker writes them (the DOS
// program, the PE headers at 0x80, the sections from 0x400) compacted, and
// checked as the loader reads them: the same sections at the same RVAs with
// the same bytes, found through the moved headers; images whose headers
// hold anything the move would lose are refused.
#include "pe/header_compaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/pe_error.h"
#include "tests/pe/pe_test_support.h"

namespace {

const uint32_t kCheckSumField = 64;  // in the optional header

Bytes Filled(size_t n, unsigned char seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
  return b;
}

const Bytes kOverlay = Filled(0x123, 0x55);

// sectionCount sections of data (at least one) and a .bss after the first.
TestImage ImageWith(bool pe32Plus, size_t sectionCount) {
  TestImage image;
  image.Pe32Plus = pe32Plus;
  for (size_t i = 0; i < sectionCount; ++i) {
    TestSection s;
    s.Name = "s" + std::to_string(i);
    s.Data = Filled(0x180 + 0x100 * i, static_cast<unsigned char>(i + 1));
    image.Sections.push_back(s);
  }
  // One section of zero-initialised data only, as .bss is.
  TestSection bss;
  bss.Name = ".bss";
  bss.VirtualSize = 0x300;
  bss.Characteristics = 0xC0000080;
  image.Sections.insert(image.Sections.begin() + 1, bss);
  image.Overlay = kOverlay;
  return image;
}

// The PE checksum as the format describes it: 16-bit words with end-around
// carry, the CheckSum field left out, plus the file's length.
uint32_t Checksum(const Bytes& image, size_t field) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < image.size(); i += 2) {
    if (i == field || i == field + 2) continue;
    sum += image[i] | (image[i + 1] << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  if (image.size() % 2) sum += image.back();
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + static_cast<uint32_t>(image.size());
}

// What the loader sees of an image: each section's name, RVA, spans and its
// raw bytes, as our reader finds them.
struct Loaded {
  std::string Name;
  uint32_t Rva, VirtualSize, RawSize;
  Bytes Raw;
  bool operator==(const Loaded& o) const {
    return Name == o.Name && Rva == o.Rva && VirtualSize == o.VirtualSize &&
           RawSize == o.RawSize && Raw == o.Raw;
  }
};

std::vector<Loaded> LoadedSections(const Bytes& image) {
  std::vector<Loaded> out;
  for (const PeSection& s : SectionsOf(image)) {
    Loaded l{s.Name, s.VirtualAddress, s.VirtualSize, s.RawSize, {}};
    if (s.RawSize != 0) {
      EXPECT_LE(uint64_t(s.RawOffset) + s.RawSize, image.size()) << s.Name;
      if (uint64_t(s.RawOffset) + s.RawSize <= image.size())
        l.Raw.assign(image.begin() + s.RawOffset, image.begin() + s.RawOffset + s.RawSize);
    }
    out.push_back(l);
  }
  return out;
}

// Everything in the optional header but SizeOfHeaders and CheckSum.
Bytes OptionalHeaderOf(const Bytes& image) {
  const PeHeaders h = HeadersOf(image);
  Bytes b(image.begin() + h.OptionalOffset(), image.begin() + h.OptionalEnd());
  Put32(b, kPeSizeOfHeaders, 0);
  Put32(b, kPeCheckSum, 0);
  return b;
}

TEST(HeaderCompactionTest, TheSameSectionsBehindSmallerHeaders) {
  struct Case {
    bool pe32Plus;
    size_t sections;       // with data, besides .bss
    uint32_t headersSize;  // SizeOfHeaders after
  };
  const Case cases[] = {
      // 64 + 4 + 20 + 224 + 40 * 5 = 512: the 32-bit stub's layout.
      {false, 4, 0x200},
      {false, 1, 0x200},
      // 64 + 4 + 20 + 240 + 40 * 5 = 528: a step more, the data stays.
      {true, 4, 0x400},
      {true, 3, 0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.pe32Plus ? "PE32+" : "PE32") << ", "
                                    << c.sections + 1 << " sections");
    const Bytes before = ImageWith(c.pe32Plus, c.sections).Build();
    const Bytes after = CompactHeaders(before);
    const PeHeaders h = HeadersOf(after);
    EXPECT_EQ(Get32(after, 0x3C), 0x40u);
    EXPECT_EQ(h.SizeOfHeaders(), c.headersSize);
    EXPECT_EQ(after.size(), before.size() - (0x400 - c.headersSize));
    EXPECT_EQ(LoadedSections(after), LoadedSections(before));
    EXPECT_EQ(OptionalHeaderOf(after), OptionalHeaderOf(before));
    EXPECT_EQ(Bytes(after.end() - kOverlay.size(), after.end()), kOverlay);
    // Nothing but zeros between the section table and the first section.
    for (uint32_t i = h.SectionTableOffset() + 40 * h.SectionCount(); i < c.headersSize; ++i)
      ASSERT_EQ(after[i], 0) << i;
    const size_t field = h.OptionalOffset() + kCheckSumField;
    EXPECT_EQ(Get32(after, field), Checksum(after, field));
    // Compacted once is compacted.
    EXPECT_EQ(CompactHeaders(after), after);
  }
}

TEST(HeaderCompactionTest, AnUnsetChecksumStaysUnset) {
  Bytes image = ImageWith(false, 2).Build();
  Put32(image, HeadersOf(image).CheckSumOffset(), 0);
  const Bytes after = CompactHeaders(image);
  EXPECT_EQ(Get32(after, HeadersOf(after).CheckSumOffset()), 0u);
}

TEST(HeaderCompactionTest, DebugEntriesFollowTheirData) {
  // The debug directory in the first section, its entry's data in the
  // second: the entry's file pointer moves with the data.
  TestImage image = ImageWith(false, 3);
  const uint32_t directoryRva = image.Rva(0) + 0x10;
  image.Directories[kPeDebugDirectory][0] = directoryRva;
  image.Directories[kPeDebugDirectory][1] = 28;
  Bytes before = image.Build();
  const std::vector<PeSection> sections = SectionsOf(before);
  const uint32_t entry = sections[0].RawOffset + 0x10;
  const uint32_t target = sections[2].RawOffset + 0x20;
  Put32(before, entry + 20, 0x40);            // SizeOfData
  Put32(before, entry + 24, target);          // PointerToRawData
  const Bytes after = CompactHeaders(before);
  const uint32_t moved = Get32(after, SectionsOf(after)[0].RawOffset + 0x10 + 24);
  EXPECT_EQ(moved, target - 0x200);
  EXPECT_EQ(Bytes(after.begin() + moved, after.begin() + moved + 0x40),
            Bytes(before.begin() + target, before.begin() + target + 0x40));
}

TEST(HeaderCompactionTest, RefusesWhatTheMoveWouldLose) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
  };
  const Case cases[] = {
      {"not an image", [](Bytes& b) { b[0] = 'X'; }},
      {"signed", [](Bytes& b) {
         const PeHeaders h = HeadersOf(b);
         Put32(b, h.DirectoryOffset() + 8 * kPeSecurityDirectory, 0x600);
         Put32(b, h.DirectoryOffset() + 8 * kPeSecurityDirectory + 4, 0x10);
       }},
      {"bound imports in the headers", [](Bytes& b) {
         const PeHeaders h = HeadersOf(b);
         Put32(b, h.DirectoryOffset() + 8 * 11, 0x300);
         Put32(b, h.DirectoryOffset() + 8 * 11 + 4, 0x20);
       }},
      {"bytes after the section table", [](Bytes& b) { b[0x3FF] = 1; }},
      {"a section's data inside the headers", [](Bytes& b) {
         const PeHeaders h = HeadersOf(b);
         Put32(b, h.SectionTableOffset() + 20, 0x200);
       }},
      {"a section's data past the end", [](Bytes& b) {
         const PeHeaders h = HeadersOf(b);
         Put32(b, h.SectionTableOffset() + 16, 0x10000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = ImageWith(false, 2).Build();
    c.damage(image);
    EXPECT_THROW(CompactHeaders(image), PeError);
  }
}

TEST(HeaderCompactionTest, TheBuildsStubsAreCompacted) {
  // What the build's step made of the linker's images: the 32-bit stub's
  // headers in one 512-byte step.
  for (const char* arch : {"x86", "x64"}) {
    SCOPED_TRACE(arch);
    const Bytes stub = StubImage(arch);
    EXPECT_EQ(Get32(stub, 0x3C), 0x40u);
    EXPECT_EQ(CompactHeaders(stub), stub);
    if (std::string(arch) == "x86") {
      EXPECT_EQ(HeadersOf(stub).SizeOfHeaders(), 0x200u);
    }
  }
}

}  // namespace
