// What the writer refuses: keys RC4 cannot take, a directory table without
// the root first, names the reader would refuse, and installers of 4 GiB.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_writer.h"
#include "tests/archive/archive_test_support.h"

namespace {

struct Input {
  PackSettings Settings;
  std::vector<std::string> Dirs{""};
  std::vector<PackFile> Files;
};

Input GoodInput() {
  Input input;
  input.Settings.DataKey = "key";
  input.Dirs = {"", "sub"};
  PackFile file;
  file.Name = "f.txt";
  input.Files.push_back(file);
  return input;
}

TEST(ArchiveWriter, RefusesWhatTheReaderCannotTake) {
  struct Case {
    const char* Label;
    void (*Edit)(Input&);
  };
  const Case cases[] = {
      {"empty key", [](Input& in) { in.Settings.DataKey.clear(); }},
      {"257-byte key", [](Input& in) { in.Settings.DataKey.assign(257, 'k'); }},
      {"root not first", [](Input& in) { in.Dirs[0] = "root"; }},
      {"directory ..", [](Input& in) { in.Dirs[1] = ".."; }},
      {"empty directory", [](Input& in) { in.Dirs[1].clear(); }},
      {"absolute directory", [](Input& in) { in.Dirs[1] = "\\sub"; }},
      {"file name with a colon", [](Input& in) { in.Files[0].Name = "a:b"; }},
      {"empty file name", [](Input& in) { in.Files[0].Name.clear(); }},
      {"file name with a path up", [](Input& in) { in.Files[0].Name = "..\\f"; }},
      {"UTF-8: a code-page file name", [](Input& in) {
         in.Settings.Utf8Names = true;
         in.Files[0].Name = "caf\xE9";
       }},
      {"UTF-8: a code-page directory", [](Input& in) {
         in.Settings.Utf8Names = true;
         in.Dirs[1] = "d\xE9";
       }},
      {"UTF-8: a code-page install directory", [](Input& in) {
         in.Settings.Utf8Names = true;
         in.Settings.DefaultInstallDir = "C:\\caf\xE9";
       }},
      {"UTF-8: a code-page product name", [](Input& in) {
         in.Settings.Utf8Names = true;
         in.Settings.ProductName = "caf\xE9";
       }},
  };
  for (const Case& c : cases) {
    Input input = GoodInput();
    c.Edit(input);
    EXPECT_THROW(ArchiveWriter(input.Settings, input.Dirs, input.Files), std::runtime_error)
        << c.Label;
  }
  // The limits themselves are accepted.
  for (size_t keyLength : {size_t(1), size_t(256)}) {
    Input input = GoodInput();
    input.Settings.DataKey.assign(keyLength, 'k');
    EXPECT_NO_THROW(ArchiveWriter(input.Settings, input.Dirs, input.Files));
  }
  Input noDirs = GoodInput();
  noDirs.Dirs.clear();
  EXPECT_NO_THROW(ArchiveWriter(noDirs.Settings, noDirs.Dirs, noDirs.Files));
}

// A source that must not be reached.
class UnreadSource : public PackContentSource {
 public:
  void Read(size_t, uint64_t, void*, size_t) override { throw std::logic_error("source read"); }
};

// Installers of 4 GiB or more are refused before a single byte is written;
// the largest size below (a multiple of 8, padding included) is started
// (and stops here at the first content read).
TEST(ArchiveWriter, RefusesFourGibibytesBeforeWriting) {
  Input input = GoodInput();
  // A stub size that needs no padding: one byte more adds eight.
  const ArchiveWriter empty(input.Settings, input.Dirs, input.Files);
  size_t stubSize = 100;
  while (empty.TotalSize(stubSize + 1) != empty.TotalSize(stubSize) + 8) ++stubSize;
  const std::vector<unsigned char> stub(stubSize, 'S');
  const uint64_t withoutContents = empty.TotalSize(stub.size());
  const uint64_t limit = uint64_t(1) << 32;

  input.Files[0].Entry.DataSize = uint32_t(limit - withoutContents);
  ArchiveWriter atLimit(input.Settings, input.Dirs, input.Files);
  ASSERT_EQ(limit, atLimit.TotalSize(stub.size()));
  UnreadSource source;
  MemoryOutput output;
  EXPECT_THROW(atLimit.Write(stub, source, output), std::runtime_error);
  EXPECT_TRUE(output.Written.empty());

  // One byte less would be padded up to 4 GiB again.
  input.Files[0].Entry.DataSize -= 1;
  ArchiveWriter padded(input.Settings, input.Dirs, input.Files);
  ASSERT_EQ(limit, padded.TotalSize(stub.size()));
  EXPECT_THROW(padded.Write(stub, source, output), std::runtime_error);
  EXPECT_TRUE(output.Written.empty());

  input.Files[0].Entry.DataSize -= 7;
  ArchiveWriter belowLimit(input.Settings, input.Dirs, input.Files);
  ASSERT_EQ(limit - 8, belowLimit.TotalSize(stub.size()));
  EXPECT_THROW(belowLimit.Write(stub, source, output), std::logic_error);
  EXPECT_FALSE(output.Written.empty());

  // Sizes that would overflow 32 bits in a sum are refused as well.
  PackFile huge;
  huge.Name = "huge";
  huge.Entry.DataSize = 0xFFFFFFFF;
  input.Files = {huge, huge};
  MemoryOutput none;
  EXPECT_THROW(ArchiveWriter(input.Settings, input.Dirs, input.Files).Write(stub, source, none),
               std::runtime_error);
  EXPECT_TRUE(none.Written.empty());
}

}  // namespace
