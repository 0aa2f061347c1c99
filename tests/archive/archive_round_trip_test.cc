// Writer to reader round trips: every setting, directory, name, entry and
// content byte comes back as it went in.
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_writer.h"
#include "tests/archive/archive_test_support.h"

namespace {

FileEntry MakeEntry(uint32_t dirIndex, uint32_t attributes, uint32_t seed) {
  FileEntry entry{};
  entry.DirIndex = dirIndex;
  entry.Attributes = attributes;
  entry.CreationTime[0] = 0x10000000 + seed;
  entry.CreationTime[1] = 0x01D9A000 + seed;
  entry.LastAccessTime[0] = 0x20000000 + seed;
  entry.LastAccessTime[1] = 0x01D9B000 + seed;
  entry.LastWriteTime[0] = 0x30000000 + seed;
  entry.LastWriteTime[1] = 0x01D9C000 + seed;
  return entry;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct Tree {
  const char* Label;
  PackSettings Settings;
  std::vector<std::string> Dirs;
  std::vector<SourceFile> Files;
  std::string Stub;
};

PackSettings Settings(uint32_t mask, uint32_t flags, const std::string& key,
                      const std::string& program) {
  PackSettings settings;
  settings.StreamMask = mask;
  settings.StreamFlags = flags;
  settings.DefaultInstallDir = "C:\\Program Files\\Quillmar Demo";
  settings.ProductName = "Quillmar Demo 1.0";
  settings.DataKey = key;
  settings.ProgramToRun = program;
  return settings;
}

std::vector<Tree> Trees() {
  std::vector<Tree> trees;
  trees.push_back({"empty", Settings(0x12345678, 0, "k", ""), {""}, {}, "MZ"});
  trees.push_back({"no directory table", Settings(0, 0, "key", "NONE"), {},
                   {{"root.txt", MakeEntry(0, 0x20, 1), "in the root"}}, ""});
  trees.push_back(
      {"nested directories", Settings(0xDEADBEEF, 0, "data key", "bin\\setup.exe"),
       {"", "bin", "bin\\sub", "bin\\sub\\deeper", "doc"},
       {{"setup.exe", MakeEntry(1, 0x20, 2), RandomBytes(3000, 2)},
        {"empty.dat", MakeEntry(2, 0x01, 3), ""},
        {"deep.bin", MakeEntry(3, 0x27, 4), RandomBytes(70000, 4)},
        {"readme.txt", MakeEntry(4, 0x80, 5), "read me\r\n"},
        {"top.txt", MakeEntry(0, 0x20, 6), "top"}},
       RandomBytes(4096, 7)});
  trees.push_back({"temporary mode, longest key", Settings(0xFFFFFFFF, 1, std::string(256, 'K'), "run.exe"),
                   {"", "t"},
                   {{"run.exe", MakeEntry(0, 0x20, 8), RandomBytes(513, 8)},
                    {"name with spaces and \xe9.txt", MakeEntry(1, 0x20, 9), "x"}},
                   "stub image"});
  return trees;
}

// Stored, and compressed where this build has an encoder (with and without
// the x86 filter): the contents' offsets then count in the decompressed
// concatenation, from 0.
TEST(ArchiveRoundTrip, TreesComeBackAsWritten) {
  std::vector<const CompressionChoice*> variants = {nullptr};
  CompressionChoice plain, x86;
  plain.Level = 1;
  x86.X86 = true;
  if (StreamCompressor::Available()) variants.insert(variants.end(), {&plain, &x86});
  for (const CompressionChoice* compression : variants)
  for (const Tree& tree : Trees()) {
    SCOPED_TRACE(std::string(tree.Label) + (compression ? " compressed" : ""));
    const Bytes file = WriteArchive(tree.Settings, tree.Dirs, tree.Files, tree.Stub, compression);
    const ReadResult read = ReadAll(file);
    ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
    EXPECT_EQ(compression != nullptr, read.Compressed);

    EXPECT_EQ(tree.Settings.StreamMask, read.Mask);
    EXPECT_EQ(tree.Settings.StreamFlags, read.Flags);
    EXPECT_EQ(tree.Settings.DefaultInstallDir, read.InstallDir);
    EXPECT_EQ(tree.Settings.ProductName, read.Product);
    EXPECT_EQ(tree.Settings.DataKey, read.Key);
    EXPECT_EQ(tree.Settings.ProgramToRun == "NONE" ? "" : tree.Settings.ProgramToRun, read.Program);
    EXPECT_EQ(tree.Dirs, read.Dirs);
    ASSERT_EQ(tree.Files.size(), read.Names.size());

    // Contents follow the stream in file order, each right after the last.
    uint32_t expectedOffset = read.Entries.empty() || compression ? 0 : read.Entries[0].DataOffset;
    uint64_t contentBytes = 0;
    for (size_t i = 0; i < tree.Files.size(); ++i) {
      contentBytes += tree.Files[i].Contents.size();
      SCOPED_TRACE(tree.Files[i].Name);
      FileEntry expected = tree.Files[i].Entry;
      expected.DataSize = uint32_t(tree.Files[i].Contents.size());
      expected.DataOffset = expectedOffset;
      expectedOffset += expected.DataSize;
      EXPECT_EQ(tree.Files[i].Name, read.Names[i]);
      EXPECT_TRUE(SameEntry(expected, read.Entries[i]));
      EXPECT_TRUE(tree.Files[i].Contents == read.Contents[i]);
    }
    // The table walk counts what extraction will write (the progress total).
    EXPECT_EQ(contentBytes, read.TableBytes);
    // The stub image is kept byte for byte at the start of the file.
    EXPECT_EQ(tree.Stub, std::string(file.begin(), file.begin() + tree.Stub.size()));
  }
}

// The header's PayloadAreaSize covers the stream and the contents, and the
// PayloadOffset is the stub's size; the other words stay zero.
TEST(ArchiveRoundTrip, HeaderWordsDescribeThePayloadArea) {
  const std::string stub(1234, 'S');
  const Bytes file = WriteArchive(Settings(7, 0, "k", ""), {""},
                                  {{"a", MakeEntry(0, 0, 0), "abc"}, {"b", MakeEntry(0, 0, 0), "defg"}},
                                  stub);
  const size_t headerAt = file.size() - kTrailerSize;
  for (uint32_t i = 0; i < kTrailerHeaderWords; ++i) {
    const uint32_t word = LoadLE32(file.data() + headerAt + 4 * i);
    if (i == kPayloadOffsetWord) {
      EXPECT_EQ(stub.size(), word);
    } else if (i == kPayloadAreaSizeWord) {
      EXPECT_EQ(headerAt - stub.size(), word);
    } else {
      EXPECT_EQ(0u, word) << "word " << i;
    }
  }
  // The reserved stream words are zero too.
  EXPECT_EQ(0u, LoadLE32(file.data() + stub.size() + 4));
  EXPECT_EQ(0u, LoadLE32(file.data() + stub.size() + 8));
}

// A file larger than the writer's window: RC4 must run on across windows, and
// the source is never asked for a whole large file at once.
TEST(ArchiveRoundTrip, LargeFileIsStreamedInWindows) {
  const std::string big = RandomBytes((5u << 20) / 2 + 12345, 11);
  PackSettings settings = Settings(0x0BADF00D, 0, "window key", "");
  PackFile packFile;
  packFile.Name = "big.bin";
  packFile.Entry.DataSize = uint32_t(big.size());
  ArchiveWriter writer(settings, {""}, {packFile});
  MemorySource source({big});
  MemoryOutput output;
  writer.Write(Bytes(4, 'M'), source, output);

  EXPECT_LE(source.LargestRead(), size_t(1) << 20);
  const ReadResult read = ReadAll(output.Written);
  ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
  ASSERT_EQ(1u, read.Contents.size());
  EXPECT_TRUE(big == read.Contents[0]);
}

}  // namespace
