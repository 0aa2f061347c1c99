// A small installer written out byte by byte, with explicit words and RC4 by
// the one-shot helper: the reader must read it, and the writer must produce
// exactly these bytes from the same inputs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_writer.h"
#include "crypto/crypto_helpers.h"
#include "tests/archive/archive_test_support.h"

namespace {

class HandWritten {
 public:
  void Word(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back((unsigned char)(value >> shift));
  }
  void Text(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

// A FileEntry as the ten plain words of its record.
std::string EntryBytes(const std::vector<uint32_t>& words) {
  HandWritten entry;
  for (uint32_t word : words) entry.Word(word);
  return std::string(entry.bytes().begin(), entry.bytes().end());
}

const std::vector<uint32_t> kEntryA = {1, 5, 161, 0x20, 0x11111111, 0x01D00001,
                                       0x22222222, 0x01D00002, 0x33333333, 0x01D00003};
const std::vector<uint32_t> kEntryE = {0, 0, 166, 0x80, 0x44444444, 0x01D00004,
                                       0x55555555, 0x01D00005, 0x66666666, 0x01D00006};

// Mask 0x11223344 (stream bytes 44 33 22 11), temporary mode, key "k3y",
// program "a.exe", directories "" and "sub", files sub\a.exe ("hello") and
// the empty file e.
Bytes KnownAnswerFile() {
  const std::string key = "k3y";
  const std::string entryKey = "\x44\x33\x22\x11";
  HandWritten f;
  f.Text(std::string("MZ\x90\0", 4));  // the stub image: 4 bytes
  f.Word(0x11223344);                   // StreamMask
  f.Word(0);                            // reserved
  f.Word(0);                            // reserved
  f.Word(0x11223345);                   // StreamFlags 1
  f.Word(0x11223340);                   // length 4
  f.Text("C:\\Q");
  f.Word(0x11223340);  // length 4
  f.Text("Demo");
  f.Word(0x11223347);  // length 3
  f.Text(key);
  f.Word(0x11223346);  // FileCount 2
  f.Word(0x11223341);  // length 5
  f.Text(Rc4(key, "a.exe"));
  f.Word(0x11223346);  // DirCount 2
  f.Word(0x11223344);  // entry 0: the empty name
  f.Word(0x11223347);  // length 3
  f.Text(Rc4(key, "sub"));
  f.Word(0x11223341);  // length 5
  f.Text(Rc4(key, "a.exe"));
  f.Text(Rc4(entryKey, EntryBytes(kEntryA)));
  f.Word(0x11223345);  // length 1
  f.Text(Rc4(key, "e"));
  f.Text(Rc4(entryKey, EntryBytes(kEntryE)));
  // The stream is 161 bytes; the contents of a.exe follow it, then two
  // zero bytes of padding make the file 272 bytes, a multiple of 8.
  f.Text(Rc4(key, "hello"));
  f.Text(std::string(2, '\0'));
  for (int word = 0; word < 21; ++word) {
    f.Word(word == 10 ? 168 : word == 11 ? 4 : 0);  // PayloadAreaSize, PayloadOffset
  }
  Bytes& file = f.bytes();
  unsigned char digest[16];
  EXPECT_EQ(1, Md5Digest(file.data(), uint32_t(file.size()), digest));
  file.insert(file.end(), digest, digest + 16);
  return file;
}

FileEntry Entry(const std::vector<uint32_t>& words) {
  const std::string bytes = EntryBytes(words);
  FileEntry entry;
  DecodeFileEntry(reinterpret_cast<const unsigned char*>(bytes.data()), entry);
  return entry;
}

TEST(ArchiveKnownAnswer, ReaderReadsTheHandWrittenFile) {
  const Bytes file = KnownAnswerFile();
  ASSERT_EQ(4u + 161 + 5 + 2 + 100, file.size());
  const ReadResult read = ReadAll(file);
  ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
  EXPECT_EQ(0x11223344u, read.Mask);
  EXPECT_EQ(1u, read.Flags);
  EXPECT_EQ("C:\\Q", read.InstallDir);
  EXPECT_EQ("Demo", read.Product);
  EXPECT_EQ("k3y", read.Key);
  EXPECT_EQ("a.exe", read.Program);
  EXPECT_EQ((std::vector<std::string>{"", "sub"}), read.Dirs);
  EXPECT_EQ((std::vector<std::string>{"a.exe", "e"}), read.Names);
  ASSERT_EQ(2u, read.Entries.size());
  EXPECT_TRUE(SameEntry(Entry(kEntryA), read.Entries[0]));
  EXPECT_TRUE(SameEntry(Entry(kEntryE), read.Entries[1]));
  EXPECT_EQ((std::vector<std::string>{"hello", ""}), read.Contents);
}

TEST(ArchiveKnownAnswer, WriterReproducesTheHandWrittenFile) {
  PackSettings settings;
  settings.StreamMask = 0x11223344;
  settings.StreamFlags = 1;
  settings.DefaultInstallDir = "C:\\Q";
  settings.ProductName = "Demo";
  settings.DataKey = "k3y";
  settings.ProgramToRun = "a.exe";
  FileEntry a = Entry(kEntryA);
  FileEntry e = Entry(kEntryE);
  a.DataOffset = e.DataOffset = 0xFFFFFFFF;  // the writer computes the offsets
  const Bytes written = WriteArchive(settings, {"", "sub"}, {{"a.exe", a, "hello"}, {"e", e, ""}},
                                     std::string("MZ\x90\0", 4));
  const Bytes expected = KnownAnswerFile();
  ASSERT_EQ(expected.size(), written.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(expected[i], written[i]) << "first difference at byte " << i;
  }
}

}  // namespace
