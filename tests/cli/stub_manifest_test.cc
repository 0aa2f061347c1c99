// The stub's manifest found through a small hand-made PE image, its level
// read and rewritten in place, damaged tables refused; and the rule that
// picks the level for --elevation auto.
#include "cli/stub_manifest.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "cli/elevation.h"
#include "cli/tool_error.h"

namespace {

const char kManifest[] =
    "<assembly><trustInfo><security><requestedPrivileges>"
    "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"              />"
    "</requestedPrivileges></security></trustInfo></assembly>";

// Offsets of the image below.
enum : size_t {
  kPe = 0x40, kOptional = kPe + 24, kOptionalSize = 224, kSectionTable = kOptional + kOptionalSize,
  kRaw = 0x200, kRva = 0x1000, kTypeDir = 0x18, kIdDir = 0x30, kLeaf = 0x48, kText = 0x58,
};
const size_t kManifestSize = sizeof kManifest - 1;

void Put16(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// A resource directory with one id entry.
void Directory(std::vector<unsigned char>& b, size_t at, uint32_t id, uint32_t target) {
  Put16(b, kRaw + at + 14, 1);
  Put32(b, kRaw + at + 16, id);
  Put32(b, kRaw + at + 20, target);
}

// A PE32 image with one section holding the resource tree
// RT_MANIFEST / 1 / 1033 and the manifest text; the section table follows an
// optional header of optionalSize bytes.
std::vector<unsigned char> Image(const std::string& text = kManifest,
                                 size_t optionalSize = kOptionalSize) {
  const size_t sectionTable = kOptional + optionalSize;
  std::vector<unsigned char> b(kRaw + kText + text.size(), 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, kPe);
  memcpy(&b[kPe], "PE\0\0", 4);
  Put16(b, kPe + 4, 0x14C);
  Put16(b, kPe + 6, 1);      // one section
  Put16(b, kPe + 20, static_cast<uint32_t>(optionalSize));
  Put16(b, kOptional, 0x10B);
  Put32(b, kOptional + 92, 16);           // data directories
  Put32(b, kOptional + 96 + 16, kRva);    // resources
  Put32(b, kOptional + 96 + 20, static_cast<uint32_t>(kText + text.size()));
  memcpy(&b[sectionTable], ".rsrc", 5);
  Put32(b, sectionTable + 8, static_cast<uint32_t>(kText + text.size()));
  Put32(b, sectionTable + 12, kRva);
  Put32(b, sectionTable + 16, static_cast<uint32_t>(kText + text.size()));
  Put32(b, sectionTable + 20, kRaw);
  Directory(b, 0, 24, 0x80000000u | kTypeDir);
  Directory(b, kTypeDir, 1, 0x80000000u | kIdDir);
  Directory(b, kIdDir, 1033, kLeaf);
  Put32(b, kRaw + kLeaf, kRva + kText);
  Put32(b, kRaw + kLeaf + 4, static_cast<uint32_t>(text.size()));
  memcpy(&b[kRaw + kText], text.data(), text.size());
  return b;
}

std::string Level(const std::vector<unsigned char>& b) {
  return StubManifest(b.data(), b.size()).ExecutionLevel();
}

TEST(StubManifestTest, FindsReadsAndRewritesTheLevelInPlace) {
  std::vector<unsigned char> image = Image();
  StubManifest manifest(image.data(), image.size());
  ASSERT_TRUE(manifest.Found());
  EXPECT_EQ(kRaw + kText, manifest.Offset());
  EXPECT_EQ("asInvoker", manifest.ExecutionLevel());
  for (const char* level : {"requireAdministrator", "highestAvailable", "asInvoker"}) {
    SCOPED_TRACE(level);
    std::vector<unsigned char> before = image;
    ASSERT_TRUE(manifest.SetExecutionLevel(image.data(), level));
    EXPECT_EQ(level, Level(image));
    EXPECT_EQ(before.size(), image.size());
    // Only the element's attribute area changed; the text stays well formed.
    std::string text(image.begin() + kRaw + kText, image.end());
    EXPECT_NE(std::string::npos, text.find(std::string("level=\"") + level +
                                           "\" uiAccess=\"false\" "));
    EXPECT_NE(std::string::npos, text.find(" />"));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + kRaw + kText, image.begin()));
  }
}

TEST(StubManifestTest, NoRoomOrNoElementLeavesTheImageAlone) {
  const std::string unpadded =
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>";
  const std::string texts[] = {unpadded, "<assembly/>", "<requestedExecutionLevel level=\"x\"",
                               "<requestedExecutionLevel <x/>"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::vector<unsigned char> image = Image(text);
    std::vector<unsigned char> before = image;
    StubManifest manifest(image.data(), image.size());
    ASSERT_TRUE(manifest.Found());
    EXPECT_FALSE(manifest.SetExecutionLevel(image.data(), "requireAdministrator"));
    EXPECT_EQ(before, image);
  }
  // The unpadded element still takes a level of the same length.
  std::vector<unsigned char> image = Image(unpadded);
  EXPECT_TRUE(StubManifest(image.data(), image.size()).SetExecutionLevel(image.data(), "asInvoker"));
}

TEST(StubManifestTest, DamagedTablesAreNotFollowed) {
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    bool wide;
  } cases[] = {
      {"no MZ", 0, 'X', false},
      {"PE header past the end", 0x3C, 0xFFFFFFF0u, true},
      {"no PE signature", kPe, 0x4551, true},
      {"unknown optional magic", kOptional, 0x107, false},
      {"too few data directories", kOptional + 92, 2, true},
      {"optional header too short for them", kPe + 20, 100, false},
      {"no resource directory", kOptional + 96 + 16, 0, true},
      {"resources outside every section", kOptional + 96 + 16, 0x9000, true},
      {"section's raw data past the end", kSectionTable + 20, 0xFFFFFF00u, true},
      {"section's raw data one byte short of the manifest's end", kSectionTable + 16,
       uint32_t(kText + kManifestSize - 1), true},
      {"type entry not a directory", kRaw + 20, kTypeDir, true},
      {"type directory past the end", kRaw + 20, 0x8FFFFFF0u, true},
      {"no manifest type", kRaw + 16, 16, true},
      {"no id 1", kRaw + kTypeDir + 16, 2, true},
      {"language entry is a directory", kRaw + kIdDir + 20, 0x80000000u | kLeaf, true},
      {"data past the end", kRaw + kLeaf + 4, 0x10000, true},
      {"data size wraps", kRaw + kLeaf + 4, 0xFFFFFFFFu, true},
      {"data outside the section", kRaw + kLeaf, 0x100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> image = Image();
    if (c.wide)
      Put32(image, c.at, c.value);
    else
      Put16(image, c.at, c.value);
    StubManifest manifest(image.data(), image.size());
    EXPECT_FALSE(manifest.Found());
    EXPECT_EQ("", manifest.ExecutionLevel());
    EXPECT_FALSE(manifest.SetExecutionLevel(image.data(), "asInvoker"));
  }
  // The optional header must hold the whole resource entry of the data
  // directory (8 bytes at offset 112), the section table right after it.
  for (size_t size : {116u, 120u}) {
    std::vector<unsigned char> image = Image(kManifest, size);
    EXPECT_EQ(size == 120, StubManifest(image.data(), image.size()).Found()) << size;
  }
  // An entry count beyond the bytes, the wanted entry not among those present.
  std::vector<unsigned char> image = Image();
  Put16(image, kRaw + kTypeDir + 14, 0xFFFF);
  Put32(image, kRaw + kTypeDir + 16, 2);
  EXPECT_FALSE(StubManifest(image.data(), image.size()).Found());
}

TEST(StubManifestTest, EveryCutImageIsReadInsideItsBytes) {
  std::vector<unsigned char> image = Image();
  for (size_t n = 0; n < image.size(); ++n) {
    // A copy of exactly n bytes, so a read past the end is caught by ASan.
    std::vector<unsigned char> cut(image.begin(), image.begin() + n);
    EXPECT_FALSE(StubManifest(cut.data(), cut.size()).Found()) << n;
  }
  EXPECT_TRUE(StubManifest(image.data(), image.size()).Found());
}

TEST(ElevationTest, ProtectedFoldersAsPathsAndVariables) {
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {
      {"C:\\Program Files\\App", true},
      {"c:/program files (x86)/App", true},
      {"D:\\Windows\\Temp\\App", true},
      {"C:\\Program Files", true},
      {"C:\\\\Program Files.\\App", true},      // Windows drops trailing dots
      {"C:\\Temp\\..\\Program Files\\App", true},
      {"C:\\..\\..\\Windows", true},             // never above the root
      {"\\\\?\\C:\\Program Files\\App", true},
      {"%ProgramFiles%\\App", true},
      {"%PROGRAMFILES(X86)%\\App", true},
      {"%ProgramW6432%", true},
      {"%CommonProgramFiles%\\App", true},
      {"%SystemRoot%\\App", true},
      {"%windir%", true},
      {"%SystemDrive%\\Program Files\\App", true},
      {"C:\\Program Files \\App", true},     // and trailing spaces
      {"C:\\.\\Program Files\\App", true},
      {"\\\\.\\C:\\Windows\\App", true},
      {"C:\\Program Files (Arm)\\App", true},
      {"C:\\PROGRA~1\\App", true},             // 8.3 short names
      {"c:\\progra~2", true},
      {"%programfiles%\\App", true},
      {"%ProgramFiles(Arm)%\\App", true},
      {"%ProgramW6432%\\App", true},
      {"%ProgramData%\\..\\Program Files\\App", true},
      {"%HOMEDRIVE%\\Program Files\\App", true},
      {"%USERPROFILE%\\..\\..\\Windows\\App", true},
      {"%HOMEDRIVE%%HOMEPATH%\\..\\..\\Program Files", true},
      {"C:\\PROGRA~\\App", false},
      {"C:\\PROGRA~1X", false},
      {"%USERPROFILE%\\..\\Program Files", false},
      {"%TEMP%\\App", false},
      {"%NOPE%\\Program Files", false},
      {"%HOMEPATH%\\..\\..\\Program Files", false},  // relative to the current drive
      {"C:\\Program FilesX\\App", false},
      {"C:\\Program Files\\..\\Users\\me", false},
      {"%ProgramFiles%\\..\\Apps", false},
      {"%ProgramFiles%X\\App", false},
      {"%LOCALAPPDATA%\\Programs\\App", false},
      {"%APPDATA%\\Program Files", false},
      {"%SystemDrive%\\Apps", false},
      {"C:\\Apps\\Program Files", false},
      {"C:\\ProgramData\\App", false},
      {"C:Program Files\\App", false},           // relative to the drive's directory
      {"Program Files\\App", false},
      {"\\\\server\\share\\Program Files", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, IsUnderProtectedFolder(c.path)) << c.path;
}

TEST(ElevationTest, ChoiceAndTemporaryMode) {
  const std::string programs = "C:\\Program Files\\App", mine = "C:\\Apps\\App";
  EXPECT_EQ("asInvoker", ExecutionLevelFor("user", programs, false));
  EXPECT_EQ("requireAdministrator", ExecutionLevelFor("admin", mine, false));
  EXPECT_EQ("requireAdministrator", ExecutionLevelFor("admin", mine, true));
  EXPECT_EQ("requireAdministrator", ExecutionLevelFor("auto", programs, false));
  EXPECT_EQ("asInvoker", ExecutionLevelFor("auto", programs, true));
  EXPECT_EQ("asInvoker", ExecutionLevelFor("auto", mine, false));
  EXPECT_THROW(ExecutionLevelFor("Admin", mine, false), UsageError);
}

}  // namespace
