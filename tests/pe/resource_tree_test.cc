// ResourceTree: the stubs' resources as windres wrote them, trees written
// and read back (names, languages, code pages), a section cut at every
// length, and a table of damaged directories.
#include "pe/resource_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pe/icon_file.h"
#include "pe/pe_error.h"
#include "tests/pe/pe_test_support.h"

namespace {

ResourceData DataOf(const std::string& text, uint32_t codePage = 0) {
  ResourceData d;
  d.Bytes.assign(text.begin(), text.end());
  d.CodePage = codePage;
  return d;
}

// Types by number and by name, names and ids, two languages, data of odd
// sizes (so alignment shows), a code page.
ResourceTree MixedTree() {
  ResourceTree tree;
  tree.Put(kResourceVersion, ResourceName::Number(1), kLanguageEnglishUs, DataOf("version"));
  tree.Put(kResourceDialog, ResourceName::Number(104), kLanguageEnglishUs, DataOf("dialog104"));
  tree.Put(kResourceDialog, ResourceName::Number(104), 0x0407, DataOf("Dialog auf Deutsch", 1252));
  tree.Put(kResourceDialog, ResourceName::Named(u"SETUP"), kLanguageEnglishUs, DataOf("x"));
  tree.Entries()[ResourceName::Named(u"\u00c9TAPE")][ResourceName::Named(u"B")]
               [ResourceName::Number(0)] = DataOf("");
  tree.Put(kResourceManifest, ResourceName::Number(1), kLanguageEnglishUs,
           DataOf(std::string(1000, 'm')));
  return tree;
}

// An image whose only section holds tree at its RVA.
Bytes ImageWith(const ResourceTree& tree, uint32_t virtualSize = 0) {
  TestImage t;
  const uint32_t rva = t.Rva(0);
  t.Sections.push_back({".rsrc", BuildResourceSection(tree, rva), virtualSize});
  t.Directories[kPeResourceDirectory][0] = rva;
  t.Directories[kPeResourceDirectory][1] = static_cast<uint32_t>(t.Sections[0].Data.size());
  return t.Build();
}

void ExpectSameTree(const ResourceTree& got, const ResourceTree& want) {
  ASSERT_EQ(got.Entries().size(), want.Entries().size());
  for (const auto& type : want.Entries()) {
    auto gotType = got.Entries().find(type.first);
    ASSERT_NE(gotType, got.Entries().end());
    ASSERT_EQ(gotType->second.size(), type.second.size());
    for (const auto& name : type.second) {
      auto gotName = gotType->second.find(name.first);
      ASSERT_NE(gotName, gotType->second.end());
      ASSERT_EQ(gotName->second.size(), name.second.size());
      for (const auto& language : name.second) {
        auto gotLanguage = gotName->second.find(language.first);
        ASSERT_NE(gotLanguage, gotName->second.end());
        EXPECT_EQ(gotLanguage->second.Bytes, language.second.Bytes);
        EXPECT_EQ(gotLanguage->second.CodePage, language.second.CodePage);
      }
    }
  }
}

TEST(ResourceTreeTest, ReadsTheStubsResources) {
  for (const char* arch : {"x86", "x64"}) {
    SCOPED_TRACE(arch);
    const ResourceTree tree = TreeOf(StubImage(arch));
    std::vector<uint32_t> types;
    for (const auto& type : tree.Entries()) {
      EXPECT_FALSE(type.first.IsName);
      types.push_back(type.first.Id);
      for (const auto& name : type.second) {
        ASSERT_EQ(name.second.size(), 1u);
        EXPECT_EQ(name.second.begin()->first, ResourceName::Number(kLanguageEnglishUs));
      }
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{kResourceIcon, kResourceDialog, kResourceString,
                                            kResourceGroupIcon, kResourceVersion,
                                            kResourceManifest}));
    EXPECT_EQ(tree.OfType(kResourceDialog)->size(), 2u);
    EXPECT_NE(tree.First(kResourceDialog, ResourceName::Number(103)), nullptr);
    EXPECT_NE(tree.First(kResourceDialog, ResourceName::Number(104)), nullptr);
    EXPECT_NE(tree.First(kResourceManifest, ResourceName::Number(1)), nullptr);
    EXPECT_NE(tree.First(kResourceManifest, ResourceName::Number(3)), nullptr);
    // The group's entries name the icon resources and their sizes.
    std::vector<GroupIconEntry> group;
    ASSERT_TRUE(ReadGroupIcon(tree.First(kResourceGroupIcon, ResourceName::Number(128))->Bytes,
                              group));
    ASSERT_EQ(group.size(), 2u);
    for (const GroupIconEntry& e : group) {
      const ResourceData* icon = tree.First(kResourceIcon, ResourceName::Number(e.Id));
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->Bytes.size(), e.Bytes);
    }
  }
}

TEST(ResourceTreeTest, WrittenTreesReadBackTheSame) {
  const ResourceTree mixed = MixedTree();
  ExpectSameTree(TreeOf(ImageWith(mixed)), mixed);
  const ResourceTree stub = TreeOf(StubImage("x86"));
  ExpectSameTree(TreeOf(ImageWith(stub)), stub);
  ExpectSameTree(TreeOf(ImageWith(ResourceTree())), ResourceTree());

  // The layout: names before ids in each directory, every data entry and
  // every resource's data aligned, no time stamps.
  const Bytes section = BuildResourceSection(mixed, 0x5000);
  EXPECT_EQ(Get32(section, 4), 0u);
  EXPECT_EQ(PeLoad16(&section[12]), 1u);  // one named type ...
  EXPECT_EQ(PeLoad16(&section[14]), 3u);  // ... and three numbered ones
  EXPECT_NE(Get32(section, 16) & 0x80000000u, 0u);
  EXPECT_EQ(Get32(section, 24), uint32_t{kResourceDialog});
  EXPECT_EQ(Get32(section, 32), uint32_t{kResourceVersion});
  EXPECT_EQ(Get32(section, 40), uint32_t{kResourceManifest});
}

TEST(ResourceTreeTest, ASectionCutAtEveryLengthReadsWholeOrIsRefused) {
  const ResourceTree tree = MixedTree();
  const size_t full = BuildResourceSection(tree, 0x1000).size();
  size_t refused = 0;
  for (size_t n = 1; n <= full; ++n) {
    // The section's VirtualSize limits what belongs to it.
    const Bytes image = ImageWith(tree, static_cast<uint32_t>(n));
    try {
      ExpectSameTree(TreeOf(image), tree);
      EXPECT_EQ(n, full) << "read whole from " << n << " of " << full << " bytes";
    } catch (const PeError& e) {
      ++refused;
      EXPECT_NE(std::string(e.what()).find("damaged resource directory: "), std::string::npos);
    }
  }
  EXPECT_EQ(refused, full - 1);
}

TEST(ResourceTreeTest, DamagedDirectoriesAreRefused) {
  // One type (id 5) / one name (id 7) / one language (1033) / 4 bytes:
  // the root at 0, the name directory at 0x18, the language directory at
  // 0x30, the data entry at 0x48, the data at 0x58.
  ResourceTree tree;
  tree.Put(5, ResourceName::Number(7), kLanguageEnglishUs, DataOf("data"));
  const Bytes good = ImageWith(tree);
  const size_t raw = 0x400;
  const uint32_t rva = 0x1000;
  ASSERT_EQ(Get32(good, raw + 0x48), rva + 0x58);
  struct Case {
    const char* Label;
    std::function<void(Bytes&)> Damage;
    const char* Problem;
  } cases[] = {
      {"root entry count past the section",
       [&](Bytes& b) { Put16(b, raw + 14, 0xFFFF); }, "a directory lies outside"},
      {"subdirectory past the section",
       [&](Bytes& b) { Put32(b, raw + 20, 0x80000000u | 0xFFF0); }, "a directory lies outside"},
      {"name past the section",
       [&](Bytes& b) { Put32(b, raw + 0x18 + 16, 0x80000000u | 0xFFF0); }, "a resource name"},
      {"name longer than the section",
       [&](Bytes& b) { Put32(b, raw + 0x18 + 16, 0x80000000u | 0x58); Put16(b, raw + 0x58, 0x4000); },
       "a resource name"},
      {"data entry past the section",
       [&](Bytes& b) { Put32(b, raw + 0x30 + 20, 0x7FF0); }, "a data entry lies outside"},
      {"data before the section",
       [&](Bytes& b) { Put32(b, raw + 0x48, rva - 4); }, "resource data outside"},
      {"data past the section",
       [&](Bytes& b) { Put32(b, raw + 0x48 + 4, 0x10000); }, "resource data lies outside"},
      {"data entry where a directory belongs",
       [&](Bytes& b) { Put32(b, raw + 20, 0x18); }, "a data entry where a directory"},
      {"directory where a data entry belongs",
       [&](Bytes& b) { Put32(b, raw + 0x30 + 20, 0x80000000u | 0x48); }, "a directory where"},
      {"a cycle back to the root",
       [&](Bytes& b) { Put32(b, raw + 0x18 + 20, 0x80000000u); }, "reached twice"},
      {"the same key twice",
       [&](Bytes& b) { Put16(b, raw + 14, 2); Put32(b, raw + 24, 5); Put32(b, raw + 28, 0x80000018u); },
       "the same entry twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Bytes b = good;
    c.Damage(b);
    try {
      TreeOf(b);
      ADD_FAILURE() << "not refused";
    } catch (const PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Problem), std::string::npos) << e.what();
    }
  }
  // Two data entries sharing one resource: together larger than the section.
  ResourceTree two;
  two.Put(5, ResourceName::Number(1), kLanguageEnglishUs, DataOf("tiny"));
  two.Put(5, ResourceName::Number(2), kLanguageEnglishUs, DataOf(std::string(200, 'b')));
  Bytes shared = ImageWith(two);
  const size_t first = raw + 0x68;  // after 24 + 32 + 48 bytes of directories
  ASSERT_EQ(Get32(shared, first + 4), 4u);
  Put32(shared, first, Get32(shared, first + 16));
  Put32(shared, first + 4, 200);
  try {
    TreeOf(shared);
    ADD_FAILURE() << "overlapping data entries not refused";
  } catch (const PeError& e) {
    EXPECT_NE(std::string(e.what()).find("data entries overlap"), std::string::npos) << e.what();
  }
  // A resource directory that lies in no section.
  Bytes b = good;
  const PeHeaders h = HeadersOf(b);
  Put32(b, h.DirectoryOffset() + 16, 0x9000);
  EXPECT_THROW(TreeOf(b), PeError);
  // No resource directory at all is an empty tree.
  Put32(b, h.DirectoryOffset() + 16, 0);
  EXPECT_TRUE(TreeOf(b).Empty());
}

TEST(ResourceTreeTest, PutRemoveAndFind) {
  ResourceTree tree = MixedTree();
  EXPECT_EQ(tree.First(kResourceDialog, ResourceName::Number(104))->Bytes.size(), 18u);  // 0x0407 first
  tree.Remove(kResourceDialog, ResourceName::Number(104));
  EXPECT_EQ(tree.Find(kResourceDialog, ResourceName::Number(104)), nullptr);
  tree.Remove(kResourceDialog, ResourceName::Named(u"SETUP"));
  EXPECT_EQ(tree.OfType(kResourceDialog), nullptr);  // the emptied type goes too
  tree.Remove(kResourceIcon, ResourceName::Number(1));  // absent: nothing happens
  EXPECT_EQ(tree.Entries().size(), 3u);

  // A type whose first name has no language at all (a directory may be
  // empty): the first resource is the next name's.
  EXPECT_EQ(tree.FirstOfType(kResourceGroupIcon), nullptr);
  tree.Entries()[ResourceName::Number(kResourceGroupIcon)][ResourceName::Number(1)];
  EXPECT_EQ(tree.FirstOfType(kResourceGroupIcon), nullptr);
  tree.Put(kResourceGroupIcon, ResourceName::Number(2), 0x0407, DataOf("group"));
  ResourceName name, language;
  ASSERT_NE(tree.FirstOfType(kResourceGroupIcon, &name, &language), nullptr);
  EXPECT_EQ(name, ResourceName::Number(2));
  EXPECT_EQ(language, ResourceName::Number(0x0407));
  EXPECT_EQ(TreeOf(ImageWith(tree)).OfType(kResourceGroupIcon)->size(), 2u);  // written as read
}

}  // namespace
