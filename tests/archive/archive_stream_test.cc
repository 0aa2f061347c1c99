// How the payload stream is encoded and read: the mask, the flags, the
// program to run, empty strings, the entry key and fresh keystreams.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"
#include "support/kv_string_list.h"
#include "support/kv_wide_string.h"
#include "tests/archive/archive_test_support.h"

namespace {

PackSettings BasicSettings(uint32_t mask) {
  PackSettings settings;
  settings.StreamMask = mask;
  settings.DefaultInstallDir = "C:\\Install";
  settings.ProductName = "Product";
  settings.DataKey = "the key";
  return settings;
}

FileEntry InDirectory(uint32_t index) {
  FileEntry entry{};
  entry.DirIndex = index;
  return entry;
}

size_t CountOccurrences(const Bytes& haystack, const std::string& text) {
  const Bytes needle(text.begin(), text.end());
  size_t count = 0;
  for (auto at = haystack.begin();;) {
    at = std::search(at, haystack.end(), needle.begin(), needle.end());
    if (at == haystack.end()) return count;
    ++count;
    ++at;
  }
}

TEST(ArchiveStream, MaskZeroLeavesWordsInClear) {
  const std::string stub = "stub";
  const Bytes file = WriteArchive(BasicSettings(0), {"", "d"}, {{"f", FileEntry{}, "xyz"}}, stub);
  const unsigned char* stream = file.data() + stub.size();
  EXPECT_EQ(0u, LoadLE32(stream));                        // the mask
  EXPECT_EQ(10u, LoadLE32(stream + 16));                  // "C:\Install"
  EXPECT_EQ(std::string("C:\\Install"), std::string(stream + 20, stream + 30));
  const ReadResult read = ReadAll(file);
  ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
  EXPECT_EQ("C:\\Install", read.InstallDir);
  EXPECT_EQ((std::vector<std::string>{"", "d"}), read.Dirs);
  EXPECT_EQ((std::vector<std::string>{"xyz"}), read.Contents);
}

TEST(ArchiveStream, OnlyFlagBitZeroCounts) {
  const struct {
    uint32_t Stored;
    uint32_t Read;
  } cases[] = {{0, 0}, {1, 1}, {0xFFFFFFFE, 0}, {0xFFFFFFFF, 1}, {0x80000001, 1}, {2, 0}};
  for (const auto& c : cases) {
    PackSettings settings = BasicSettings(0xA5A5A5A5);
    settings.StreamFlags = c.Stored;
    const ReadResult read = ReadAll(WriteArchive(settings, {""}, {}, "s"));
    ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
    EXPECT_EQ(c.Read, read.Flags) << std::hex << c.Stored;
  }
}

TEST(ArchiveStream, OnlyExactNoneMeansNoProgram) {
  const struct {
    const char* Stored;
    const char* Read;
  } cases[] = {{"NONE", ""}, {"", ""}, {"none", "none"}, {"NONE.exe", "NONE.exe"},
               {" NONE", " NONE"}, {"NON", "NON"}, {"NONENONE", "NONENONE"}, {"setup.exe", "setup.exe"}};
  for (const auto& c : cases) {
    PackSettings settings = BasicSettings(0x01020304);
    settings.ProgramToRun = c.Stored;
    const ReadResult read = ReadAll(WriteArchive(settings, {""}, {}, "s"));
    ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
    EXPECT_EQ(c.Read, read.Program) << "stored \"" << c.Stored << "\"";
  }
}

// An empty string is the mask word alone: exactly 4 bytes, then the next field.
TEST(ArchiveStream, EmptyStringsTakeFourBytes) {
  PackSettings settings = BasicSettings(0xCAFEBABE);
  settings.DefaultInstallDir.clear();
  settings.ProductName.clear();
  const std::string stub = "xx";
  const Bytes file = WriteArchive(settings, {""}, {}, stub);
  const unsigned char* stream = file.data() + stub.size();
  EXPECT_EQ(0xCAFEBABEu, LoadLE32(stream + 16));                     // DefaultInstallDir
  EXPECT_EQ(0xCAFEBABEu, LoadLE32(stream + 20));                     // ProductName
  EXPECT_EQ(0xCAFEBABEu ^ 7, LoadLE32(stream + 24));                 // DataKey, 7 bytes
  EXPECT_EQ(0xCAFEBABEu, LoadLE32(stream + 28 + 7));                 // FileCount 0
  EXPECT_EQ(0xCAFEBABEu, LoadLE32(stream + 32 + 7));                 // ProgramToRun ""
  EXPECT_EQ(0xCAFEBABEu ^ 1, LoadLE32(stream + 36 + 7));             // DirCount 1
  EXPECT_EQ(0xCAFEBABEu, LoadLE32(stream + 40 + 7));                 // directory 0, ""
  // Nothing more but the zeros that pad the 153 bytes to a multiple of 8.
  const size_t streamEnd = stub.size() + 44 + 7;
  ASSERT_EQ(streamEnd + 7 + kTrailerSize, file.size());
  EXPECT_EQ(Bytes(7, 0), Bytes(file.begin() + streamEnd, file.begin() + streamEnd + 7));
  const ReadResult read = ReadAll(file);
  ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
  EXPECT_EQ("", read.InstallDir);
  EXPECT_EQ("", read.Product);
  EXPECT_EQ("the key", read.Key);
}

// The entry key is the mask's four bytes as they stand in the stream.
TEST(ArchiveStream, EntryKeyIsTheMaskBytesInStreamOrder) {
  FileEntry entry{};
  entry.DirIndex = 0;
  entry.Attributes = 0x21;
  entry.LastWriteTime[0] = 0x89ABCDEF;
  // With a 3-byte stub the file needs no padding: the entry ends the stream
  // right before the trailer.
  const Bytes file = WriteArchive(BasicSettings(0x04030201), {""}, {{"n", entry, ""}}, "sss");
  ASSERT_EQ(216u, file.size());
  const unsigned char* stored = file.data() + file.size() - kTrailerSize - kFileEntrySize;
  EXPECT_EQ(std::string("\x01\x02\x03\x04"), std::string(file.begin() + 3, file.begin() + 7));

  const std::string encrypted(reinterpret_cast<const char*>(stored), kFileEntrySize);
  const std::string plain = Rc4("\x01\x02\x03\x04", encrypted);
  FileEntry decoded;
  DecodeFileEntry(reinterpret_cast<const unsigned char*>(plain.data()), decoded);
  entry.DataOffset = decoded.DataOffset;  // set by the writer
  EXPECT_TRUE(SameEntry(entry, decoded));
  EXPECT_NE(plain, Rc4("\x04\x03\x02\x01", encrypted));  // not the word's value order
}

// Every string, entry and content starts a fresh keystream: equal plain
// bytes give equal encrypted bytes wherever they stand.
TEST(ArchiveStream, KeystreamRestartsForEveryItem) {
  PackSettings settings = BasicSettings(0x77777777);
  settings.ProgramToRun = "same.exe";
  FileEntry empty{};
  empty.Attributes = 0x20;
  const Bytes file = WriteArchive(settings, {"", "x", "y"},
                                  {{"same.exe", FileEntry{}, "equal contents"},
                                   {"same.exe", FileEntry{}, "equal contents"},
                                   {"e", empty, ""},
                                   {"e", empty, ""}},
                                  "s");
  EXPECT_EQ(3u, CountOccurrences(file, Rc4(settings.DataKey, "same.exe")));  // program, 2 names
  EXPECT_EQ(2u, CountOccurrences(file, Rc4(settings.DataKey, "equal contents")));
  // The two empty files have equal entries (same offset, at the end).
  const ReadResult read = ReadAll(file);
  ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
  ASSERT_TRUE(SameEntry(read.Entries[2], read.Entries[3]));
  unsigned char plain[kFileEntrySize];
  EncodeFileEntry(read.Entries[2], plain);
  EXPECT_EQ(2u, CountOccurrences(file, Rc4("\x77\x77\x77\x77", std::string((char*)plain, kFileEntrySize))));
}

// Things the reader leaves to its callers or does not interpret.
TEST(ArchiveStream, AcceptedAsStored) {
  RawArchive base;
  base.Files = {{"f.txt", FileEntry{}, "contents"}};

  RawArchive namedRoot = base;  // a confined, non-empty entry 0
  namedRoot.Dirs = {"root name"};
  RawArchive noDirs = base;  // DirCount 0
  noDirs.Dirs.clear();
  RawArchive badIndex = base;  // DirIndex is the caller's to check
  badIndex.Files[0].Entry.DirIndex = 0xFFFFFFFF;
  RawArchive noFiles = base;
  noFiles.Files.clear();

  for (const RawArchive* archive : {&namedRoot, &noDirs, &badIndex, &noFiles}) {
    const ReadResult read = ReadAll(BuildRaw(*archive).File);
    ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
    EXPECT_EQ(archive->Dirs, read.Dirs);
    EXPECT_EQ(archive->Files.size(), read.Names.size());
  }
  EXPECT_EQ(0xFFFFFFFFu, ReadAll(BuildRaw(badIndex).File).Entries.at(0).DirIndex);
}

// The reserved and unread header words may hold anything.
TEST(ArchiveStream, ReservedHeaderWordsAreIgnored) {
  RawArchive archive;
  archive.Files = {{"f", FileEntry{}, "abc"}};
  BuiltArchive built = BuildRaw(archive);
  for (uint32_t word = 0; word < kTrailerHeaderWords; ++word) {
    if (word != kPayloadOffsetWord) StoreLE32(built.File.data() + built.HeaderAt + 4 * word, 0xFFFFFFFF);
  }
  FixDigest(built.File);
  const ReadResult read = ReadAll(built.File);
  ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
  EXPECT_EQ((std::vector<std::string>{"abc"}), read.Contents);
}

// A caller that skips ValidateFileTable still never gets an unchecked record.
TEST(ArchiveStream, ReadFileRecordChecksTheRecordItself) {
  RawArchive archive;
  archive.Files = {{"ok", FileEntry{}, "1"}, {"..", FileEntry{}, "2"}};
  const Bytes file = BuildRaw(archive).File;
  MemoryBytes bytes(file.data(), uint32_t(file.size()));
  ArchiveReader reader(bytes);
  KV_String installDir, product, key, program, name;
  KV_StringList dirs;
  reader.ReadHeader();
  reader.ReadSettings(installDir, product, key, program, dirs);
  FileEntry entry;
  reader.ReadFileRecord(key, name, entry);
  EXPECT_EQ(std::string("ok"), std::string(name.Text(), name.Length()));
  try {
    reader.ReadFileRecord(key, name, entry);
    ADD_FAILURE() << "the name \"..\" was returned";
  } catch (const KV_Exception& e) {
    EXPECT_STREQ(kIntegrityMessage, e.MessageText());
  }
}

// Word 0 holding the extension magic makes word 1 flags: UTF-8 names
// switch the decoder of every name and require valid UTF-8 of the install
// directory and the product name too; an unknown flag refuses the archive.
// Without the magic, word 1 means nothing.
TEST(ArchiveStream, ExtensionWordsSayHowNamesAreRead) {
  const uint32_t kNoMagic = 0x584D4C52;
  const struct {
    const char* Label;
    uint32_t Word0, Word1;
    std::string Product, Dir, Name;
    bool Read;
  } cases[] = {
      {"no magic: code-page bytes", kNoMagic, kExtensionUtf8Names, "D\xE9mo", "d\xE9", "x\xFF",
       true},
      {"magic, no flag: code-page bytes", kExtensionMagic, 0, "D\xE9mo", "d\xE9", "x\xFF", true},
      {"UTF-8 names", kExtensionMagic, kExtensionUtf8Names, "D\xC3\xA9mo", "d\xC3\xA9",
       "caf\xC3\xA9", true},
      {"UTF-8: a code-page file name", kExtensionMagic, kExtensionUtf8Names, "Demo", "d",
       "x\xFF", false},
      {"UTF-8: a code-page directory", kExtensionMagic, kExtensionUtf8Names, "Demo", "d\xE9",
       "f", false},
      {"UTF-8: an overlong climb in a directory", kExtensionMagic, kExtensionUtf8Names, "Demo",
       "d\\\xC0\xAE\xC0\xAE", "f", false},
      {"UTF-8: a code-page product name", kExtensionMagic, kExtensionUtf8Names, "D\xE9mo", "d",
       "f", false},
      {"an unknown flag", kExtensionMagic, 2, "Demo", "d", "f", false},
      {"the top flag", kExtensionMagic, 0x80000000u | kExtensionUtf8Names, "Demo", "d", "f",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    RawArchive archive;
    archive.Product = c.Product;
    archive.Dirs = {"", c.Dir};
    archive.Files = {{c.Name, FileEntry{}, "abc"}};
    archive.Files[0].Entry.DirIndex = 1;
    BuiltArchive built = BuildRaw(archive);
    StoreLE32(built.File.data() + built.HeaderAt + 4 * kExtensionMagicWord, c.Word0);
    StoreLE32(built.File.data() + built.HeaderAt + 4 * kExtensionFlagsWord, c.Word1);
    FixDigest(built.File);
    const ReadResult read = ReadAll(built.File);
    if (!c.Read) {
      EXPECT_NE(ReadStage::Done, read.FailedAt);
      EXPECT_EQ(kIntegrityMessage, read.Message);
      continue;
    }
    ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
    EXPECT_EQ(c.Product, read.Product);
    EXPECT_EQ((std::vector<std::string>{c.Name}), read.Names);
    EXPECT_EQ((std::vector<std::string>{"abc"}), read.Contents);
  }
}

// The writer marks UTF-8 names in the extension words, and the reader
// hands back their UTF-16 form, a name outside the Basic Multilingual
// Plane as a surrogate pair.
TEST(ArchiveStream, Utf8NamesComeBackAsUtf16) {
  PackSettings settings = BasicSettings(0x1234);
  settings.Utf8Names = true;
  settings.ProductName = "\xE8\xA1\xA8\xE7\xA4\xBA";
  const std::string name = "\xF0\x9F\x98\x80.txt";
  const Bytes file = WriteArchive(settings, {"", "\xD0\xB4"}, {{name, InDirectory(1), "x"}}, "MZ");
  MemoryBytes bytes(file.data(), uint32_t(file.size()));
  ArchiveReader reader(bytes);
  reader.CheckDigest();
  reader.ReadHeader();
  EXPECT_TRUE(reader.NamesAreUtf8());
  KV_String installDir, product, key, program, stored;
  KV_StringList dirs;
  reader.ReadSettings(installDir, product, key, program, dirs);
  EXPECT_EQ(settings.ProductName, std::string(product.Text(), product.Length()));
  reader.ValidateFileTable(key);
  FileEntry entry;
  KV_WideString form;
  reader.ReadFileRecord(key, stored, entry, &form);
  EXPECT_EQ(std::u16string(u"\U0001F600.txt"), std::u16string(form.Units(), form.Length()));
  ASSERT_TRUE(reader.NameForm(dirs.At(1), kNamePath, form));
  EXPECT_EQ(std::u16string(u"\u0434"), std::u16string(form.Units(), form.Length()));
  // Without the setting the same names are code-page bytes: no extension words.
  settings.Utf8Names = false;
  const Bytes legacy = WriteArchive(settings, {"", "d"}, {{"f", InDirectory(1), "x"}}, "MZ");
  MemoryBytes legacyBytes(legacy.data(), uint32_t(legacy.size()));
  ArchiveReader legacyReader(legacyBytes);
  legacyReader.ReadHeader();
  EXPECT_FALSE(legacyReader.NamesAreUtf8());
  EXPECT_EQ(0u, legacyReader.Header()[kExtensionMagicWord]);
  EXPECT_EQ(0u, legacyReader.Header()[kExtensionFlagsWord]);
}

// UTF-8 names come back byte for byte, whatever their form: nothing is
// normalised (an NFD name stays NFD beside its NFC twin), and a name's
// UTF-16 form counts a character beyond U+FFFF as two units.
TEST(ArchiveStream, Utf8NamesKeepTheirBytes) {
  std::string longest;  // 127 emoji and one letter: 255 units
  for (int i = 0; i < 127; ++i) longest += "\xF0\x9F\x98\x80";
  longest += "a";
  const struct {
    std::string stored;
    size_t units;
  } cases[] = {
      {"caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.txt", 11},  // café-日本.txt
      {"caf\xC3\xA9.txt", 8},                              // NFC
      {"cafe\xCC\x81.txt", 9},                              // NFD: e and a combining acute
      {"\xE8\xA1\xA8\xE7\xA4\xBA.txt", 6},                  // 表示: 0x5C only in CP932
      {longest, 255},
  };
  PackSettings settings = BasicSettings(0x77);
  settings.Utf8Names = true;
  std::vector<SourceFile> files;
  for (const auto& c : cases) files.push_back({c.stored, InDirectory(1), "x"});
  const std::string software = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88";  // ソフト
  const Bytes file = WriteArchive(settings, {"", software}, files, "MZ");
  MemoryBytes bytes(file.data(), uint32_t(file.size()));
  ArchiveReader reader(bytes);
  reader.CheckDigest();
  reader.ReadHeader();
  KV_String installDir, product, key, program, stored;
  KV_StringList dirs;
  reader.ReadSettings(installDir, product, key, program, dirs);
  reader.ValidateFileTable(key);
  KV_WideString form;
  ASSERT_TRUE(reader.NameForm(dirs.At(1), kNamePath, form));
  EXPECT_EQ(std::u16string(u"\u30BD\u30D5\u30C8"), std::u16string(form.Units(), form.Length()));
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    FileEntry entry;
    reader.ReadFileRecord(key, stored, entry, &form);
    EXPECT_EQ(c.stored, std::string(stored.Text(), stored.Length()));
    EXPECT_EQ(c.units, size_t(form.Length()));
  }
}

}  // namespace
