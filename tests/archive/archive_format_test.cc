// The format's building blocks: little-endian words and the FileEntry record.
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

}  // namespace
