// The format's building blocks: little-endian words, the FileEntry record
// and the confinement rule for names.
#include <string>

#include <gtest/gtest.h>

#include "archive/archive_format.h"

namespace {

TEST(ArchiveFormat, WordsAreLittleEndian) {
  const unsigned char bytes[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(0x12345678u, LoadLE32(bytes));
  unsigned char stored[4];
  StoreLE32(stored, 0xA1B2C3D4);
  EXPECT_EQ(0xD4, stored[0]);
  EXPECT_EQ(0xC3, stored[1]);
  EXPECT_EQ(0xB2, stored[2]);
  EXPECT_EQ(0xA1, stored[3]);
}

TEST(ArchiveFormat, FileEntryWordsInRecordOrder) {
  unsigned char bytes[kFileEntrySize];
  for (uint32_t word = 0; word < 10; ++word) StoreLE32(bytes + 4 * word, 0x01010101u * word + 0x100);
  FileEntry entry;
  DecodeFileEntry(bytes, entry);
  EXPECT_EQ(0x00000100u, entry.DirIndex);
  EXPECT_EQ(0x01010201u, entry.DataSize);
  EXPECT_EQ(0x02020302u, entry.DataOffset);
  EXPECT_EQ(0x03030403u, entry.Attributes);
  EXPECT_EQ(0x04040504u, entry.CreationTime[0]);
  EXPECT_EQ(0x05050605u, entry.CreationTime[1]);
  EXPECT_EQ(0x06060706u, entry.LastAccessTime[0]);
  EXPECT_EQ(0x07070807u, entry.LastAccessTime[1]);
  EXPECT_EQ(0x08080908u, entry.LastWriteTime[0]);
  EXPECT_EQ(0x09090A09u, entry.LastWriteTime[1]);

  unsigned char again[kFileEntrySize];
  EncodeFileEntry(entry, again);
  EXPECT_EQ(std::string(bytes, bytes + kFileEntrySize), std::string(again, again + kFileEntrySize));
}

TEST(ArchiveFormat, ConfinedNames) {
  struct Case {
    std::string Name;
    bool Confined;
  };
  const Case cases[] = {
      {"a", true},
      {"file.txt", true},
      {"sub\\dir\\file", true},
      {"sub/dir/file", true},
      {"..a", true},
      {".hidden", true},
      {"name with spaces", true},
      {"a.b.c", true},
      // Close to a device name, but not one.
      {"COM10", true},
      {"LPT", true},
      {"CONSOLE", true},
      {"con_", true},
      {"CONIN", true},
      {"xNUL", true},
      {"NULx.txt", true},
      {"COM\xB4", true},  // an acute accent, not a superscript
      {"sub\\COM10\\file", true},
      // Windows drops a trailing dot or space, so such a name is not the
      // file it claims to be ("..." and ".. " act as "..").
      {"...", false},
      {"a..", false},
      {"name.", false},
      {"name ", false},
      {".. ", false},
      {"dir.\\file", false},
      {"dir \\file", false},
      // Device names, in any case, with any extension, blanks before it.
      {"CON", false},
      {"con", false},
      {"PRN.txt", false},
      {"Aux .log", false},
      {"nul.tar.gz", false},
      {"CONIN$", false},
      {"conout$.txt", false},
      {"COM0", false},
      {"com9", false},
      {"LPT0.x", false},
      {"lpt5", false},
      {"COM\xB9", false},  // COM with superscript one (code page 1252)
      {"com\xB2.txt", false},
      {"LPT\xB3", false},
      {"sub\\nul.txt", false},
      {"AUX/sub", false},
      {"", false},
      {"\\abs", false},
      {"/abs", false},
      {"\\\\server\\share", false},
      {"C:\\x", false},
      {"C:x", false},
      {"a:b", false},
      {"file:stream", false},
      {".", false},
      {"..", false},
      {"..\\x", false},
      {"../x", false},
      {"a\\..\\..\\x", false},
      {"a/./b", false},
      {"a\\.", false},
      {"a\\\\b", false},
      {"a//b", false},
      {"a\\", false},
      {"a/", false},
      {std::string("..\0x", 4), false},  // the system would see ".."
      {std::string("a\0", 2), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Confined, IsConfinedName(c.Name.data(), int32_t(c.Name.size())))
        << "\"" << c.Name << "\"";
  }
  EXPECT_FALSE(IsConfinedName(nullptr, 0));
  EXPECT_FALSE(IsConfinedName("abc", -1));
  // Only length bytes count: the prefix "a" of "a\\..\\b" is confined.
  EXPECT_TRUE(IsConfinedName("a\\..\\b", 1));
}

}  // namespace
