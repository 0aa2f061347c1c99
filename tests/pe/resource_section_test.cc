// ReplaceResources: the build's stubs with their resource section grown far
// past its size and shrunk again, checked field by field with our reader
// (the tool tests check the results with objdump and osslsigncode); images
// whose layout the rebuild cannot keep correct are refused.
#include "pe/resource_section.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pe/pe_error.h"
#include "tests/pe/pe_test_support.h"

namespace {

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

size_t IndexOf(const std::vector<PeSection>& sections, const char* name) {
  for (size_t i = 0; i < sections.size(); ++i)
    if (std::string(sections[i].Name) == name) return i;
  ADD_FAILURE() << "no section " << name;
  return 0;
}

// The loaded part of a section's raw data.
Bytes RawData(const Bytes& image, const PeSection& s) {
  const uint32_t n = s.RawSize < s.Span() ? s.RawSize : s.Span();
  return Bytes(image.begin() + s.RawOffset, image.begin() + s.RawOffset + n);
}

// Everything a rebuilt image must satisfy, against the image it came from.
void ExpectRebuilt(const Bytes& before, const Bytes& after, const ResourceTree& tree) {
  const PeHeaders old = HeadersOf(before), h = HeadersOf(after);
  const std::vector<PeSection> oldSections = SectionsOf(before), s = SectionsOf(after);
  ASSERT_EQ(s.size(), oldSections.size());
  const size_t r = IndexOf(s, ".rsrc");
  // The sections before the resource section, and the headers' other
  // fields, are unchanged.
  ASSERT_GT(s[r].RawOffset, 0u);
  for (size_t i = 0; i < r; ++i) {
    EXPECT_EQ(std::string(s[i].Name), oldSections[i].Name);
    EXPECT_EQ(s[i].VirtualAddress, oldSections[i].VirtualAddress);
    EXPECT_EQ(RawData(after, s[i]), RawData(before, oldSections[i]));
  }
  // The headers differ only in the fields the rebuild owns.
  auto masked = [&](const Bytes& image, const PeHeaders& headers) {
    Bytes m(image.begin(), image.begin() + headers.SizeOfHeaders());
    for (uint32_t field : {8u, 56u, 64u}) Put32(m, headers.OptionalOffset() + field, 0);
    for (uint32_t d : {2u, 5u}) {
      Put32(m, headers.DirectoryOffset() + 8 * d, 0);
      Put32(m, headers.DirectoryOffset() + 8 * d + 4, 0);
    }
    for (size_t i = r; i < s.size(); ++i)
      for (uint32_t field : {8u, 12u, 16u, 20u})
        Put32(m, headers.SectionTableOffset() + 40 * static_cast<uint32_t>(i) + field, 0);
    return m;
  };
  EXPECT_EQ(masked(after, h), masked(before, old));
  EXPECT_EQ(Get32(after, h.CheckSumOffset()), 0u);
  // Every section from the resource section on follows the one before at
  // the next SectionAlignment boundary, its raw data at FileAlignment.
  for (size_t i = r; i < s.size(); ++i) {
    EXPECT_EQ(s[i].RawOffset % h.FileAlignment(), 0u) << s[i].Name;
    EXPECT_EQ(s[i].RawSize % h.FileAlignment(), 0u) << s[i].Name;
    EXPECT_GE(s[i].RawSize, s[i].Span()) << s[i].Name;
    if (i > r) {
      EXPECT_EQ(s[i].VirtualAddress,
                AlignUp(s[i - 1].VirtualAddress + s[i - 1].Span(), h.SectionAlignment()));
      EXPECT_EQ(s[i].RawOffset, s[i - 1].RawOffset + s[i - 1].RawSize);
      EXPECT_EQ(RawData(after, s[i]), RawData(before, oldSections[i])) << s[i].Name;
      EXPECT_EQ(s[i].Characteristics, oldSections[i].Characteristics);
    }
  }
  EXPECT_EQ(h.SizeOfImage(), AlignUp(s.back().VirtualAddress + s.back().Span(),
                                     h.SectionAlignment()));
  uint32_t rva, size, oldRva, oldSize;
  h.Directory(kPeResourceDirectory, rva, size);
  EXPECT_EQ(rva, s[r].VirtualAddress);
  EXPECT_EQ(size, s[r].VirtualSize);
  h.Directory(kPeRelocationDirectory, rva, size);
  old.Directory(kPeRelocationDirectory, oldRva, oldSize);
  EXPECT_EQ(size, oldSize);
  if (oldRva != 0) {
    const size_t reloc = IndexOf(s, ".reloc");
    EXPECT_EQ(rva - s[reloc].VirtualAddress, oldRva - oldSections[reloc].VirtualAddress);
  }
  // SizeOfInitializedData follows the raw sizes.
  int64_t change = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i].Characteristics & 0x40) change += int64_t(s[i].RawSize) - oldSections[i].RawSize;
  EXPECT_EQ(int64_t(Get32(after, h.OptionalOffset() + 8)),
            int64_t(Get32(before, old.OptionalOffset() + 8)) + change);
  // The file ends with the last section's raw data (no overlay here).
  EXPECT_EQ(after.size(), s.back().RawOffset + s.back().RawSize);
  const ResourceTree read = TreeOf(after);
  EXPECT_EQ(read.Entries().size(), tree.Entries().size());
  for (const auto& type : tree.Entries())
    for (const auto& name : type.second)
      for (const auto& language : name.second)
        EXPECT_EQ(read.Entries().at(type.first).at(name.first).at(language.first).Bytes,
                  language.second.Bytes);
}

TEST(ResourceSectionTest, StubsGrownFarPastTheirSectionAndShrunk) {
  for (const char* arch : {"x86", "x64"}) {
    SCOPED_TRACE(arch);
    const Bytes stub = StubImage(arch);
    ResourceTree tree = TreeOf(stub);
    // About 75 times the section: a 256 px bitmap icon is this size.
    ResourceData big;
    for (size_t i = 0; i < 300000; ++i) big.Bytes.push_back(static_cast<unsigned char>(i * 7));
    tree.Put(kResourceIcon, ResourceName::Number(9), kLanguageEnglishUs, big);
    const Bytes grown = ReplaceResources(stub, tree);
    ExpectRebuilt(stub, grown, tree);
    EXPECT_GT(SectionsOf(grown)[IndexOf(SectionsOf(grown), ".rsrc")].RawSize, 300000u);

    // Back to fewer resources than the stub had: the section shrinks.
    tree.Remove(kResourceIcon, ResourceName::Number(9));
    tree.Remove(kResourceManifest, ResourceName::Number(3));
    const Bytes shrunk = ReplaceResources(grown, tree);
    ExpectRebuilt(grown, shrunk, tree);
    EXPECT_LT(shrunk.size(), stub.size() + 0x200);

    // The rebuild is a function of its input: the same tree, the same bytes.
    const Bytes again = ReplaceResources(stub, TreeOf(stub));
    EXPECT_EQ(ReplaceResources(stub, TreeOf(stub)), again);
    EXPECT_EQ(ReplaceResources(again, TreeOf(again)), again);
  }
}

TEST(ResourceSectionTest, AnOverlayAndANonRelocatedImageAreKept) {
  ResourceTree tree;
  tree.Put(kResourceManifest, ResourceName::Number(1), kLanguageEnglishUs, ResourceData());
  TestImage t;
  t.Sections.push_back({".text", Bytes(0x200, 0xC3), 0, 0x60000020});
  t.Sections.push_back({".rsrc", BuildResourceSection(tree, t.Rva(1))});
  t.Directories[kPeResourceDirectory][0] = t.Rva(1);
  t.Overlay = Bytes(100, 0xAB);
  const Bytes image = t.Build();
  tree.Put(kResourceVersion, ResourceName::Number(1), kLanguageEnglishUs, ResourceData());
  tree.Entries().begin()->second.begin()->second.begin()->second.Bytes.assign(5000, 'v');
  const Bytes out = ReplaceResources(image, tree);
  EXPECT_EQ(Bytes(out.end() - 100, out.end()), t.Overlay);
  const Bytes withoutOverlay(out.begin(), out.end() - 100);
  ExpectRebuilt(Bytes(image.begin(), image.end() - 100), withoutOverlay, tree);
}

TEST(ResourceSectionTest, LayoutsTheRebuildCannotKeepCorrectAreRefused) {
  ResourceTree tree;
  tree.Put(kResourceManifest, ResourceName::Number(1), kLanguageEnglishUs, ResourceData());
  // .text, .rsrc, .reloc; one relocation block for .text.
  auto base = [&]() {
    TestImage t;
    t.Sections.push_back({".text", Bytes(0x200, 0xC3), 0, 0x60000020});
    t.Sections.push_back({".rsrc", BuildResourceSection(tree, t.Rva(1))});
    Bytes relocations(12, 0);
    Put32(relocations, 0, t.Rva(0));
    Put32(relocations, 4, 12);
    Put16(relocations, 8, 0x3010);  // HIGHLOW at .text + 0x10
    t.Sections.push_back({".reloc", relocations, 0, 0x42000040});
    t.Directories[kPeResourceDirectory][0] = t.Rva(1);
    t.Directories[kPeRelocationDirectory][0] = t.Rva(2);
    t.Directories[kPeRelocationDirectory][1] = 12;
    return t;
  };
  ASSERT_NO_THROW(ReplaceResources(base().Build(), tree));
  struct Case {
    const char* Label;
    std::function<void(TestImage&)> Change;
    const char* Problem;
  } cases[] = {
      {"no resources", [](TestImage& t) { t.Directories[kPeResourceDirectory][0] = 0; },
       "has no resources"},
      {"directory inside its section",
       [](TestImage& t) { t.Directories[kPeResourceDirectory][0] += 8; },
       "does not start a section"},
      {"another section after the resources",
       [](TestImage& t) { t.Sections.push_back({".extra", Bytes(16, 1)}); },
       "section '.extra' follows the resource section"},
      {"the relocations inside the resource section",
       [](TestImage& t) {
         t.Sections.pop_back();
         t.Directories[kPeRelocationDirectory][0] = t.Rva(1) + 0x10;
       },
       "base relocations lie in the resource section"},
      {"debug data in the resource section",
       [](TestImage& t) {
         t.Directories[kPeDebugDirectory][0] = t.Rva(1) + 4;
         t.Directories[kPeDebugDirectory][1] = 28;
       },
       "data directory entry 6 points into the resource section"},
      {"a relocation applied in the resource section",
       [](TestImage& t) { Put32(t.Sections[2].Data, 0, t.Rva(1)); },
       "a base relocation applies in the resource section"},
      {"a damaged relocation block",
       [](TestImage& t) { Put32(t.Sections[2].Data, 4, 4); }, "relocation block is damaged"},
      {"FileAlignment not a power of two", [](TestImage& t) { t.FileAlignment = 0x300; },
       "FileAlignment and SectionAlignment"},
      {"FileAlignment above SectionAlignment",
       [](TestImage& t) { t.FileAlignment = 0x2000; }, "FileAlignment and SectionAlignment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TestImage t = base();
    c.Change(t);
    try {
      ReplaceResources(t.Build(), tree);
      ADD_FAILURE() << "not refused";
    } catch (const PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Problem), std::string::npos) << e.what();
    }
  }
  // Damage to the built bytes rather than the layout.
  const Bytes good = base().Build();
  const PeHeaders h = HeadersOf(good);
  const uint32_t table = h.SectionTableOffset();
  struct ByteCase {
    const char* Label;
    std::function<void(Bytes&)> Damage;
    const char* Problem;
  } byteCases[] = {
      {"not a PE image", [](Bytes& b) { b[0] = 'N'; }, "not a PE image"},
      {"raw data past the end",
       [&](Bytes& b) { Put32(b, table + 40 + 20, 0x7FFFFF00); }, "lies outside the file"},
      {"sections out of order",
       [&](Bytes& b) { Put32(b, table + 12, 0x5000); }, "overlap or are out of order"},
      {"earlier raw data after the resources",
       [&](Bytes& b) { Put32(b, table + 20, Get32(b, table + 80 + 20)); },
       "lies after the resource section"},
  };
  for (const auto& c : byteCases) {
    SCOPED_TRACE(c.Label);
    Bytes b = good;
    c.Damage(b);
    try {
      ReplaceResources(b, tree);
      ADD_FAILURE() << "not refused";
    } catch (const PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Problem), std::string::npos) << e.what();
    }
  }
}

}  // namespace
