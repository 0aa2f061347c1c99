// Version information: version numbers parsed, resources written and read
// back with strings in several scripts, the same layout as the resource
// compiler's (the stub's own resource), damaged resources not read.
#include "pe/version_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pe/pe_error.h"
#include "pe/resource_tree.h"
#include "tests/pe/pe_test_support.h"

namespace {

TEST(VersionInfoTest, VersionNumbers) {
  struct Case {
    const char* Text;
    bool Valid;
    uint16_t Parts[4];
  } cases[] = {
      {"1.2.3", true, {1, 2, 3, 0}},
      {"1.2.3.4", true, {1, 2, 3, 4}},
      {"0.0.0", true, {0, 0, 0, 0}},
      {"65535.65535.65535.65535", true, {65535, 65535, 65535, 65535}},
      {"007.01.2", true, {7, 1, 2, 0}},
      {"65536.0.0", false, {}},
      {"1.2.99999", false, {}},
      {"1.2.000001", false, {}},
      {"1.2", false, {}},
      {"1", false, {}},
      {"", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1..3", false, {}},
      {"1.2.3.", false, {}},
      {".1.2.3", false, {}},
      {"1.2.-3", false, {}},
      {"+1.2.3", false, {}},
      {" 1.2.3", false, {}},
      {"1.2.3 ", false, {}},
      {"1.2.3a", false, {}},
      {"v1.2.3", false, {}},
      {"1,2,3", false, {}},
      {"\xd9\xa1.2.3", false, {}},  // an Arabic-Indic digit one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    uint16_t parts[4] = {9, 9, 9, 9};
    ASSERT_EQ(ParseVersionNumber(c.Text, parts), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(std::vector<uint16_t>(parts, parts + 4), std::vector<uint16_t>(c.Parts, c.Parts + 4));
    }
  }
  const uint16_t v[4] = {2, 3, 0, 65535};
  EXPECT_EQ(VersionNumberText(v), "2.3.0.65535");
}

VersionInfo Sample() {
  VersionInfo info;
  const uint16_t file[4] = {2, 3, 1, 0}, product[4] = {2, 3, 1, 7};
  std::copy(file, file + 4, info.FileVersion);
  std::copy(product, product + 4, info.ProductVersion);
  info.Strings = {
      {u"CompanyName", u"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale d'\u00c9dition"},
      {u"FileDescription", u"\u0395\u03b3\u03ba\u03b1\u03c4\u03ac\u03c3\u03c4\u03b1\u03c3\u03b7"},
      {u"FileVersion", u"2.3.1"},
      {u"InternalName", u"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430"},
      {u"LegalCopyright", u"\u00a9 2026 \u05d7\u05d1\u05e8\u05d4 \u0634\u0631\u0643\u0629"},
      {u"OriginalFilename", u"\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7.exe"},
      {u"ProductName", u"\u5de5\u5177 \U0001F680 \u0915\u093e\u0930\u094d\u092f"},
      {u"ProductVersion", u"2.3.1.7"},
      {u"Comments", u""},
  };
  return info;
}

TEST(VersionInfoTest, WrittenAndReadBackInEveryScript) {
  const VersionInfo info = Sample();
  const Bytes resource = BuildVersionResource(info);
  VersionInfo read;
  ASSERT_TRUE(ReadVersionResource(resource, read));
  EXPECT_EQ(std::vector<uint16_t>(read.FileVersion, read.FileVersion + 4),
            (std::vector<uint16_t>{2, 3, 1, 0}));
  EXPECT_EQ(std::vector<uint16_t>(read.ProductVersion, read.ProductVersion + 4),
            (std::vector<uint16_t>{2, 3, 1, 7}));
  EXPECT_EQ(read.Strings, info.Strings);
  EXPECT_EQ((read.Language), 0x0409);
  EXPECT_EQ((read.CodePage), 1200);
  EXPECT_EQ(*read.String(u"ProductName"), info.Strings[6].second);
  EXPECT_EQ(read.String(u"Missing"), nullptr);
  // Every block states its length, and the whole resource is one block;
  // the table is keyed by language and code page in hex.
  EXPECT_EQ(PeLoad16(&resource[0]), resource.size());
  EXPECT_EQ(Get32(resource, 40), 0xFEEF04BDu);
  const std::u16string key = u"040904B0";
  const Bytes keyBytes = Utf16Bytes(key);
  EXPECT_NE(std::search(resource.begin(), resource.end(), keyBytes.begin(), keyBytes.end()),
            resource.end());
}

TEST(VersionInfoTest, LaidOutAsTheResourceCompilerLaysItOut) {
  // The stub's version resource comes from windres: reading it and writing
  // what was read gives the same bytes.
  const ResourceTree tree = TreeOf(StubImage("x86"));
  const ResourceData* stub = tree.First(kResourceVersion, ResourceName::Number(1));
  ASSERT_NE(stub, nullptr);
  VersionInfo info;
  ASSERT_TRUE(ReadVersionResource(stub->Bytes, info));
  EXPECT_EQ(*info.String(u"ProductName"), u"Quillmar");
  EXPECT_EQ(*info.String(u"FileVersion"), u"0.1.0");
  EXPECT_EQ(info.FileVersion[1], 1);
  EXPECT_EQ(BuildVersionResource(info), stub->Bytes);
}

TEST(VersionInfoTest, TooLongIsRefusedAndDamageIsNotRead) {
  VersionInfo info = Sample();
  info.Strings.push_back({u"Comments", std::u16string(33000, u'x')});
  EXPECT_THROW(BuildVersionResource(info), PeError);

  const Bytes resource = BuildVersionResource(Sample());
  VersionInfo read;
  for (size_t n = 0; n < resource.size(); ++n) {
    Bytes cut(resource.begin(), resource.begin() + n);
    EXPECT_FALSE(ReadVersionResource(cut, read)) << n;
  }
  Bytes damaged = resource;
  Put32(damaged, 40, 0);  // the fixed information's signature
  EXPECT_FALSE(ReadVersionResource(damaged, read));
  damaged = resource;
  Put16(damaged, 0, 0xFFF0);  // a length past the end
  EXPECT_FALSE(ReadVersionResource(damaged, read));
  damaged = resource;
  damaged[6] = 'W';  // another key
  EXPECT_FALSE(ReadVersionResource(damaged, read));
}

}  // namespace
