// How the tool reads an installer: BlockFingerprint against a plain
// evaluation of its polynomial, InstallerSource holding every block to its
// first reading, and ArchiveWalk refusing to hand out contents of a file
// that changed or was cut after its digest was checked.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_writer.h"
#include "archive/name_rule.h"
#include "cli/archive_walk.h"
#include "cli/block_fingerprint.h"
#include "cli/installer_source.h"
#include "cli/tool_error.h"

namespace {

const uint64_t kPrime = (1ull << 61) - 1;

// The fingerprint as its definition states it: the 32-bit words of the
// block, the last one padded with zeros, then the length, as coefficients
// of a polynomial (highest power first) evaluated at key / 4 modulo 2^61 - 1,
// times the point once for every zero coefficient that pads the list to a
// multiple of four.
uint64_t Reference(const std::string& block, uint64_t key) {
  std::vector<uint64_t> coefficients;
  for (size_t at = 0; at < block.size(); at += 4) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4 && at + i < block.size(); ++i)
      word |= uint32_t(static_cast<unsigned char>(block[at + i])) << (8 * i);
    coefficients.push_back(word);
  }
  coefficients.push_back(block.size());
  while (coefficients.size() % 4) coefficients.push_back(0);
  const unsigned __int128 point = (key >> 2) % kPrime;
  unsigned __int128 value = 0;
  for (uint64_t c : coefficients) value = (value * point + c) % kPrime;
  return static_cast<uint64_t>(value);
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

uint64_t Of(const BlockFingerprint& f, const std::string& block) {
  return f.Of(reinterpret_cast<const unsigned char*>(block.data()), block.size());
}

TEST(BlockFingerprint, IsThePolynomialOfTheBlock) {
  for (uint64_t key : std::vector<uint64_t>{0, 1, 0x0123456789ABCDEFull, ~0ull, kPrime << 2}) {
    const BlockFingerprint fingerprint(key);
    for (size_t n : {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 63, 64, 1000, 1 << 20}) {
      SCOPED_TRACE("key " + std::to_string(key) + ", " + std::to_string(n) + " bytes");
      const std::string block = RandomBytes(n, uint32_t(n));
      EXPECT_EQ(Reference(block, key), Of(fingerprint, block));
    }
  }
}

TEST(BlockFingerprint, ChangesOfABlockChangeIt) {
  const BlockFingerprint fingerprint(0x9E3779B97F4A7C15ull);
  const std::string block = RandomBytes(4099, 7);  // ends in a partial word
  const uint64_t print = Of(fingerprint, block);
  std::string swapped = block;
  std::swap(swapped[0], swapped[4]);
  const std::vector<std::pair<const char*, std::string>> changed = {
      {"first byte", std::string(1, char(block[0] ^ 1)) + block.substr(1)},
      {"last byte", block.substr(0, 4098) + char(block[4098] ^ 0x80)},
      {"two words swapped", swapped},
      {"a zero byte appended", block + std::string(1, '\0')},
      {"last byte cut", block.substr(0, 4098)},
  };
  for (const auto& c : changed) EXPECT_NE(print, Of(fingerprint, c.second)) << c.first;
  // Every single bit of the block's first and last words.
  for (size_t byte : {0, 1, 2, 3, 4096, 4097, 4098})
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = block;
      flipped[byte] ^= char(1 << bit);
      EXPECT_NE(print, Of(fingerprint, flipped)) << byte << ":" << bit;
    }
}

// A temporary file that the test rewrites and cuts under the reader.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/qlm-source-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    path = name;
    Write(0, bytes);
  }
  ~TempFile() { unlink(path.c_str()); }
  void Write(long at, const std::string& bytes) const {
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, at, SEEK_SET);
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
  }
  void Cut(off_t size) const { ASSERT_EQ(0, truncate(path.c_str(), size)); }
  std::string path;
};

// Reads n bytes at offset through the source, as a string.
std::string ReadString(ByteSource& source, uint32_t offset, uint32_t n) {
  std::string out(n, '\0');
  EXPECT_TRUE(source.Read(offset, &out[0], n));
  return out;
}

void ExpectChanged(const std::function<void()>& read, const std::string& path) {
  try {
    read();
    ADD_FAILURE() << "the change went unnoticed";
  } catch (const ToolError& e) {
    EXPECT_EQ(path, e.File());
    EXPECT_NE(std::string::npos, e.Problem().find("changed while")) << e.Problem();
  }
}

TEST(InstallerSource, EveryBlockStaysAsItWasFirstRead) {
  const uint32_t block = InstallerSource::kBlock;
  const std::string bytes = RandomBytes(3 * block + 500, 1);
  TempFile file(bytes);
  ToolFile tool = ToolFile::Open(file.path, O_RDONLY);
  InstallerSource source(tool, uint32_t(bytes.size()), 0x5EED);

  // First readings, one across the boundary of blocks 1 and 2.
  EXPECT_EQ(bytes.substr(0, 100), ReadString(source, 0, 100));
  EXPECT_EQ(bytes.substr(2 * block - 50, 100), ReadString(source, 2 * block - 50, 100));
  // Rewritten with the same bytes: nothing changed.
  file.Write(block + 10, bytes.substr(block + 10, 20));
  EXPECT_EQ(bytes.substr(0, 8), ReadString(source, 0, 8));
  EXPECT_EQ(bytes.substr(block, 8), ReadString(source, block, 8));

  // One byte of block 2 changed: reading it again is an error, block 1
  // still reads. Block 3, never read before, is taken as it now stands.
  file.Write(2 * block + 7, std::string(1, char(bytes[2 * block + 7] ^ 1)));
  ExpectChanged([&] { ReadString(source, 2 * block, 4); }, file.path);
  EXPECT_EQ(bytes.substr(block + 5, 10), ReadString(source, block + 5, 10));
  EXPECT_EQ(bytes.substr(3 * block, 500), ReadString(source, 3 * block, 500));

  // Cut inside block 3: reading it again is an error naming the file.
  EXPECT_EQ(bytes.substr(0, 4), ReadString(source, 0, 4));  // block 3 no longer held
  file.Cut(3 * block + 100);
  ExpectChanged([&] { ReadString(source, 3 * block, 4); }, file.path);
}

// An installer of about 3 MiB whose contents span every block, as pack
// writes it.
std::string LargeInstaller(std::string& contents) {
  contents = RandomBytes(3 << 20, 3);
  PackSettings settings;
  settings.StreamMask = 0x2468ACE1;
  settings.DataKey = "changing key";
  PackFile file;
  file.Name = "big.bin";
  file.Entry.DataSize = uint32_t(contents.size());
  class Source : public PackContentSource {
   public:
    explicit Source(const std::string& c) : c_(c) {}
    void Read(size_t, uint64_t offset, void* buffer, size_t n) override {
      c_.copy(static_cast<char*>(buffer), n, offset);
    }
    const std::string& c_;
  } source(contents);
  class Output : public PackOutput {
   public:
    void Write(const void* data, size_t n) override {
      bytes.append(static_cast<const char*>(data), n);
    }
    std::string bytes;
  } output;
  ArchiveWriter(settings, {""}, {file}).Write({'M', 'Z'}, source, output);
  return output.bytes;
}

class Collect : public ArchiveVisitor {
 public:
  void OnSettings(const ArchiveInfo&) override {}
  void OnFile(const ArchiveRecord& record) override { Entries.push_back(record.Entry); }
  std::vector<FileEntry> Entries;
};

class Sink : public ContentSink {
 public:
  void Write(const unsigned char* data, size_t n) override {
    Bytes.append(reinterpret_cast<const char*>(data), n);
  }
  std::string Bytes;
};

// After the digest check, a changed byte of the contents or a cut stops the
// contents with an error naming the file; untouched, they come out whole.
TEST(InstallerSource, TheWalkHandsOutOnlyWhatWasHashed) {
  std::string contents;
  const std::string installer = LargeInstaller(contents);
  const size_t at = installer.size() - 100 - 1000;  // in the contents' last block
  const struct {
    const char* Label;
    std::function<void(const TempFile&)> Change;
  } cases[] = {
      {"untouched", [](const TempFile&) {}},
      {"a byte changed",
       [&](const TempFile& f) { f.Write(long(at), std::string(1, char(installer[at] ^ 4))); }},
      {"cut short", [&](const TempFile& f) { f.Cut(off_t(installer.size() / 2)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TempFile file(installer);
    ArchiveWalk walk(file.path, Latin1Names());
    Collect records;
    walk.Run(records);
    ASSERT_EQ(1u, records.Entries.size());
    c.Change(file);
    Sink sink;
    if (std::string(c.Label) == "untouched") {
      walk.ReadContents(records.Entries[0], sink);
      EXPECT_TRUE(sink.Bytes == contents);
    } else {
      ExpectChanged([&] { walk.ReadContents(records.Entries[0], sink); }, file.path);
    }
  }
}

}  // namespace
