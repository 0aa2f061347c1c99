// Archives in blocks (version 2 of the compressed form): the writer and the
// reader against each other, the block table as the writer lays it out, and
// a table of malformed block tables, each refused with the integrity
// message, from the table alone wherever the table shows the fault.
#include <stdint.h>

#include <string.h>

#include <functional>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_writer.h"
#include "archive/block_encoder.h"
#include "support/kv_exception.h"
#include "tests/archive/archive_test_support.h"
#include "tests/pe/pe_test_support.h"

namespace {

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Machine-code-like bytes: calls (E8) with near targets among other bytes.
std::string Calls(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::string code;
  for (size_t i = 0; i < count; ++i) {
    const int32_t target = int32_t(random() % 20000) - 10000;
    code += std::string("\x55\x8b\xec\xe8", 4);
    code.append(reinterpret_cast<const char*>(&target), 4);
    code += std::string(1 + random() % 3, '\x90');
  }
  return code;
}

std::string Text(size_t lines, uint32_t seed) {
  static const char* const kWords[] = {"install", "block", "stream", "window", "record", "file"};
  std::mt19937 random(seed);
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    for (int w = 0; w < 8; ++w) text += std::string(kWords[random() % 6]) + (w < 7 ? " " : "\n");
  }
  return text;
}

PackSettings Settings() {
  PackSettings settings;
  settings.StreamMask = 0x6B1C0DE5;
  settings.DefaultInstallDir = "C:\\Program Files\\Blocks";
  settings.ProductName = "Blocks";
  settings.DataKey = "block key";
  settings.ProgramToRun = "NONE";
  return settings;
}

// The files every test packs, in table order: two executables, random
// data, an empty file, two texts and another empty file.
std::vector<SourceFile> Files() {
  std::vector<SourceFile> files = {
      {"a.exe", FileEntry{}, "MZ" + Calls(3000, 1)}, {"b.dll", FileEntry{}, "MZ" + Calls(900, 2)},
      {"random.bin", FileEntry{}, RandomBytes(5000, 3)}, {"empty.txt", FileEntry{}, ""},
      {"text.txt", FileEntry{}, Text(800, 4)}, {"more.txt", FileEntry{}, Text(3, 5)},
      {"zero.dat", FileEntry{}, ""}};
  for (size_t i = 0; i < files.size(); ++i) files[i].Entry.LastWriteTime[0] = uint32_t(i);
  return files;
}

BlockPlan Lzma(size_t records, bool x86 = false, uint32_t lc = 3, uint32_t lp = 0,
               uint32_t pb = 2, uint32_t level = 1) {
  BlockPlan plan;
  plan.RecordCount = records;
  plan.Choice.Level = level;
  plan.Choice.X86 = x86;
  plan.Choice.Lc = lc;
  plan.Choice.Lp = lp;
  plan.Choice.Pb = pb;
  return plan;
}

// An LZMA block behind the x64 filter.
BlockPlan X64(size_t records, uint32_t lc = 3, uint32_t pb = 2) {
  BlockPlan plan = Lzma(records, false, lc, 0, pb);
  plan.Choice.X64 = true;
  return plan;
}

BlockPlan Stored(size_t records) {
  BlockPlan plan;
  plan.RecordCount = records;
  plan.Stored = true;
  return plan;
}

uint32_t HeaderWord(const Bytes& file, uint32_t word) {
  return LoadLE32(file.data() + file.size() - kTrailerSize + 4 * word);
}

size_t EntryAt(const Bytes& file, uint32_t k) {
  return HeaderWord(file, kBlockTableOffsetWord) + size_t(k) * kBlockEntrySize;
}

std::vector<BlockInfo> Table(const Bytes& file) {
  std::vector<BlockInfo> blocks(HeaderWord(file, kBlockCountWord));
  for (uint32_t k = 0; k < blocks.size(); ++k) DecodeBlockEntry(file.data() + EntryAt(file, k), blocks[k]);
  return blocks;
}

// Rewrites block k's entry and fixes the digest.
void EditBlock(Bytes& file, uint32_t k, const std::function<void(BlockInfo&)>& edit) {
  BlockInfo block;
  DecodeBlockEntry(file.data() + EntryAt(file, k), block);
  edit(block);
  EncodeBlockEntry(block, file.data() + EntryAt(file, k));
  FixDigest(file);
}

// Rewrites the record of file index (found by its encrypted bytes) and
// fixes the digest.
void EditRecord(Bytes& file, const FileEntry& entry, const std::function<void(FileEntry&)>& edit) {
  const std::string maskKey(reinterpret_cast<const char*>(file.data() + HeaderWord(file, kPayloadOffsetWord)), 4);
  unsigned char bytes[kFileEntrySize];
  EncodeFileEntry(entry, bytes);
  const std::string stored = Rc4(maskKey, std::string(reinterpret_cast<char*>(bytes), kFileEntrySize));
  const std::string whole(file.begin(), file.end());
  const size_t at = whole.find(stored);
  ASSERT_NE(std::string::npos, at);
  FileEntry changed = entry;
  edit(changed);
  EncodeFileEntry(changed, bytes);
  const std::string again = Rc4(maskKey, std::string(reinterpret_cast<char*>(bytes), kFileEntrySize));
  std::copy(again.begin(), again.end(), file.begin() + at);
  FixDigest(file);
}

// A patch of a good archive, and where the reader refuses the result.
struct Refusal {
  const char* Label;
  std::function<void(Bytes&)> Patch;
  ReadStage At;
};

// Each patched copy of good is refused at its stage with the integrity message.
void ExpectRefused(const Bytes& good, const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.Label);
    Bytes file = good;
    c.Patch(file);
    const ReadResult read = ReadAll(file);
    EXPECT_EQ(c.At, read.FailedAt);
    EXPECT_EQ(kIntegrityMessage, read.Message);
  }
}

class ArchiveBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BlockEncoder::Available()) GTEST_SKIP() << "this build has no encoder";
  }
};

// Every plan comes back as written: contents, entries (offsets counting
// from each block's start), and a table whose streams follow each other up
// to the table itself. The threads only change who codes what.
TEST_F(ArchiveBlocks, PlansComeBackAsWritten) {
  struct Case {
    const char* Label;
    std::vector<BlockPlan> Blocks;
  };
  const std::vector<Case> cases = {
      {"by kind", {Lzma(2, true), Stored(2), Lzma(3)}},
      {"one block of everything", {Lzma(7, true)}},
      // Windows and probability tables that grow and shrink from block to
      // block, through one decoder; the filter on and off.
      {"a block per file",
       {Lzma(1, true, 1, 0, 0), Lzma(1, false, 0, 4, 4, 9), Stored(1), Lzma(1), Lzma(1, false, 4, 0, 0),
        Lzma(1, true, 3, 0, 2, 6), Stored(1)}},
      // An LZMA block of only empty files, and one that LZMA would grow,
      // are written stored.
      {"blocks that would grow", {Lzma(3, true), Lzma(1), Lzma(1), Lzma(1), Lzma(1)}},
      // The x64 filter on every block, and between blocks with the x86
      // filter and without one (its state starts again with each block).
      {"the x64 filter", {X64(2), Stored(2), X64(3)}},
      {"the filters block by block",
       {X64(1), Lzma(1, true), X64(1, 1, 0), Lzma(1), X64(3)}},
  };
  const std::vector<SourceFile> files = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const Bytes file = WriteBlockArchive(Settings(), {""}, files, "MZ stub", c.Blocks, 1);
    EXPECT_TRUE(file == WriteBlockArchive(Settings(), {""}, files, "MZ stub", c.Blocks, 3));
    const ReadResult read = ReadAll(file);
    ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
    EXPECT_TRUE(read.Compressed);
    ASSERT_EQ(files.size(), read.Contents.size());

    EXPECT_EQ(kCompressionMagic, HeaderWord(file, kCompressionMagicWord));
    EXPECT_EQ(uint32_t{kBlocksVersion}, HeaderWord(file, kCompressionVersionWord));
    for (uint32_t w = 16; w <= 20; ++w) EXPECT_EQ(0u, HeaderWord(file, w)) << "word " << w;
    const std::vector<BlockInfo> table = Table(file);
    ASSERT_EQ(c.Blocks.size(), table.size());
    size_t record = 0;
    uint32_t streamAt = table[0].StreamOffset;
    for (size_t k = 0; k < table.size(); ++k) {
      SCOPED_TRACE("block " + std::to_string(k));
      const BlockInfo& block = table[k];
      EXPECT_EQ(c.Blocks[k].RecordCount, block.RecordCount);
      EXPECT_EQ(streamAt, block.StreamOffset);
      streamAt += block.StreamSize;
      uint32_t offset = 0;
      for (size_t i = record; i < record + block.RecordCount; ++i) {
        EXPECT_EQ(offset, read.Entries[i].DataOffset) << files[i].Name;
        EXPECT_TRUE(files[i].Contents == read.Contents[i]) << files[i].Name;
        EXPECT_EQ(uint32_t(i), read.Entries[i].LastWriteTime[0]);
        offset += read.Entries[i].DataSize;
      }
      EXPECT_EQ(offset, block.UncompressedSize);
      if (c.Blocks[k].Stored || block.UncompressedSize == 0) {
        EXPECT_EQ(kCodingStored, block.Coding);
      }
      if (block.Coding != kCodingStored) {
        EXPECT_LT(block.StreamSize, block.UncompressedSize);
        const uint32_t p = block.Coding & kCodingPropertiesMask;
        const CompressionChoice& choice = c.Blocks[k].Choice;
        EXPECT_EQ((choice.Pb * 5 + choice.Lp) * 9 + choice.Lc, p);
        EXPECT_EQ(choice.X86, (block.Coding & kCodingX86) != 0);
        EXPECT_EQ(choice.X64, (block.Coding & kCodingX64) != 0);
        // The dictionary is no larger than the block (rounded to 4 KiB).
        EXPECT_LE(block.Dictionary, (block.UncompressedSize + 4095) / 4096 * 4096);
      }
      record += block.RecordCount;
    }
    EXPECT_EQ(HeaderWord(file, kBlockTableOffsetWord), streamAt);
  }
}

// With alternatives, a block is coded with the choice that codes a sample of
// it smallest: literal settings that suit text win over ones that do not,
// whichever is the block's first choice.
TEST_F(ArchiveBlocks, AlternativesAreTriedOnASample) {
  std::vector<SourceFile> files = {{"a.txt", FileEntry{}, Text(20000, 7)}};
  const BlockPlan poor = Lzma(1, false, 0, 4, 4);
  const BlockPlan good = Lzma(1, false, 3, 0, 0);
  for (const auto& order : {std::make_pair(poor, good), std::make_pair(good, poor)}) {
    BlockPlan plan = order.first;
    plan.Alternatives.push_back(order.second.Choice);
    const Bytes file = WriteBlockArchive(Settings(), {""}, files, "MZ", {plan});
    EXPECT_EQ(3u, Table(file)[0].Coding) << "lc3 lp0 pb0";
    const ReadResult read = ReadAll(file);
    ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
    EXPECT_TRUE(files[0].Contents == read.Contents[0]);
  }
}

// A source that fails for one file: whichever thread reads it, the writer
// reports that failure (not another, not a hang), for an LZMA block and for
// a stored one, and leaves its workers stopped.
TEST_F(ArchiveBlocks, AFailedReadStopsTheWrite) {
  class FailingSource : public PackContentSource {
   public:
    FailingSource(const std::vector<SourceFile>& files, size_t failing)
        : files_(files), failing_(failing) {}
    void Read(size_t index, uint64_t offset, void* buffer, size_t n) override {
      if (index == failing_) throw std::runtime_error("file " + std::to_string(index) + " changed");
      memcpy(buffer, files_[index].Contents.data() + offset, n);
    }

   private:
    const std::vector<SourceFile>& files_;
    size_t failing_;
  };
  const std::vector<SourceFile> files = Files();
  std::vector<PackFile> packFiles;
  for (const SourceFile& file : files) {
    PackFile packFile;
    packFile.Name = file.Name;
    packFile.Entry.DataSize = uint32_t(file.Contents.size());
    packFiles.push_back(packFile);
  }
  // Blocks: a.exe b.dll | random.bin empty.txt (stored) | text.txt more.txt zero.dat
  for (size_t failing : {size_t(1), size_t(2), size_t(4)}) {
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE("file " + std::to_string(failing) + ", threads " + std::to_string(threads));
      ArchiveWriter writer(Settings(), {""}, packFiles);
      writer.CompressInBlocks({Lzma(2, true), Stored(2), Lzma(3)}, threads);
      FailingSource source(files, failing);
      MemoryOutput output;
      try {
        writer.Write(Bytes(2, 'M'), source, output);
        ADD_FAILURE() << "the write went through";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ("file " + std::to_string(failing) + " changed", std::string(e.what()));
      }
    }
  }
}

TEST_F(ArchiveBlocks, NoFilesNoBlocks) {
  const Bytes file = WriteBlockArchive(Settings(), {""}, {}, "MZ", {});
  EXPECT_EQ(0u, HeaderWord(file, kBlockCountWord));
  const ReadResult read = ReadAll(file);
  EXPECT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
  EXPECT_TRUE(read.Compressed);
}

// The RC4 keystream runs on from block to block: a stored block after an
// LZMA block is not encrypted from the key's first keystream byte.
TEST_F(ArchiveBlocks, KeystreamContinuesAcrossBlocks) {
  const std::vector<SourceFile> files = Files();
  const Bytes file = WriteBlockArchive(Settings(), {""}, files, "MZ", {Lzma(2, true), Stored(5)});
  const std::vector<BlockInfo> table = Table(file);
  const std::string streams(file.begin() + table[0].StreamOffset,
                            file.begin() + table[1].StreamOffset + table[1].StreamSize);
  const std::string clear = Rc4(Settings().DataKey, streams);
  EXPECT_TRUE(clear.substr(table[0].StreamSize, files[2].Contents.size()) == files[2].Contents);
  const std::string restarted = Rc4(
      Settings().DataKey, std::string(file.begin() + table[1].StreamOffset,
                                      file.begin() + table[1].StreamOffset + table[1].StreamSize));
  EXPECT_FALSE(restarted.substr(0, files[2].Contents.size()) == files[2].Contents);
}

// Blocks that overlap, leave gaps, run past the streams, declare an unknown
// coding, or do not tile the records: each is refused with the integrity
// message, before any record is handed out where the table shows it.
TEST_F(ArchiveBlocks, MalformedTablesAreRefused) {
  const std::vector<SourceFile> files = Files();
  // Blocks: a.exe b.dll | random.bin empty.txt (stored) | text.txt more.txt zero.dat
  const Bytes good = WriteBlockArchive(Settings(), {""}, files, "MZ", {Lzma(2, true), Stored(2), Lzma(3)});
  const ReadResult goodRead = ReadAll(good);
  ASSERT_EQ(ReadStage::Done, goodRead.FailedAt) << goodRead.Message;
  const std::vector<BlockInfo> table = Table(good);
  ASSERT_EQ(3u, table.size());
  ASSERT_EQ(kCodingStored, table[1].Coding);
  const uint32_t tableAt = HeaderWord(good, kBlockTableOffsetWord);

  auto block = [](uint32_t k, std::function<void(BlockInfo&)> edit) {
    return [k, edit](Bytes& f) { EditBlock(f, k, edit); };
  };
  auto header = [](uint32_t word, uint32_t value) {
    return [word, value](Bytes& f) { PatchWord(f, f.size() - kTrailerSize + 4 * word, value); };
  };
  auto record = [&](size_t i, std::function<void(FileEntry&)> edit) {
    const FileEntry entry = goodRead.Entries[i];
    return [entry, edit](Bytes& f) { EditRecord(f, entry, edit); };
  };
  const std::vector<Refusal> cases = {
      {"version 3", header(kCompressionVersionWord, 3), ReadStage::Header},
      {"table past the trailer", header(kBlockCountWord, 3 + 200), ReadStage::Header},
      {"table before the payload", header(kBlockTableOffsetWord, 1), ReadStage::Header},
      {"one block more than the table", header(kBlockCountWord, 4), ReadStage::Header},
      {"one block less", header(kBlockCountWord, 2), ReadStage::Header},
      {"blocks overlap", block(1, [](BlockInfo& b) { b.StreamOffset -= 1; }), ReadStage::Header},
      {"gap between blocks", block(1, [](BlockInfo& b) { b.StreamOffset += 1; }), ReadStage::Header},
      {"gap before the table", block(2, [](BlockInfo& b) { b.StreamSize -= 1; }), ReadStage::Header},
      {"last stream runs into the table", block(2, [](BlockInfo& b) { b.StreamSize += 1; }),
       ReadStage::Header},
      {"first stream before the payload",
       block(0, [&](BlockInfo& b) { b.StreamSize += b.StreamOffset; b.StreamOffset = 0; }),
       ReadStage::Header},
      {"unknown coding bit", block(0, [](BlockInfo& b) { b.Coding |= 0x80000000u; }),
       ReadStage::Header},
      {"stored with the x86 filter", block(1, [](BlockInfo& b) { b.Coding |= kCodingX86; }),
       ReadStage::Header},
      {"stored with the x64 filter", block(1, [](BlockInfo& b) { b.Coding |= kCodingX64; }),
       ReadStage::Header},
      {"x64 filter with the x86 filter", block(0, [](BlockInfo& b) { b.Coding |= kCodingX64; }),
       ReadStage::Header},
      {"stored with a dictionary", block(1, [](BlockInfo& b) { b.Dictionary = 4096; }),
       ReadStage::Header},
      {"stored, sizes differ", block(1, [](BlockInfo& b) { b.UncompressedSize += 1; }),
       ReadStage::Header},
      {"properties 225", block(0, [](BlockInfo& b) { b.Coding = (b.Coding & ~0xFFu) | 225; }),
       ReadStage::Header},
      {"dictionary over 256 MiB", block(2, [](BlockInfo& b) { b.Dictionary = (1u << 28) + 1; }),
       ReadStage::Header},
      {"block without records", block(1, [](BlockInfo& b) { b.RecordCount = 0; }), ReadStage::Header},
      {"a record in two blocks", block(0, [](BlockInfo& b) { b.RecordCount += 1; }),
       ReadStage::Settings},
      {"a record in no block", block(2, [](BlockInfo& b) { b.RecordCount -= 1; }), ReadStage::Settings},
      {"block larger than its records", block(0, [](BlockInfo& b) { b.UncompressedSize += 1; }),
       ReadStage::FileTable},
      {"records past their block", block(2, [](BlockInfo& b) { b.UncompressedSize -= 1; }),
       ReadStage::FileTable},
      {"block does not start at 0", record(4, [](FileEntry& e) { e.DataOffset = 1; }),
       ReadStage::FileTable},
      {"gap between records", record(5, [](FileEntry& e) { e.DataOffset += 1; }), ReadStage::FileTable},
      {"records overlap", record(1, [](FileEntry& e) { e.DataOffset -= 1; }), ReadStage::FileTable},
      {"offsets run on across blocks",
       record(2, [&](FileEntry& e) { e.DataOffset = table[0].UncompressedSize; }), ReadStage::FileTable},
      {"LZMA stream damaged", [&](Bytes& f) { f[table[2].StreamOffset + table[2].StreamSize / 2] ^= 4; FixDigest(f); },
       ReadStage::Records},
      {"LZMA stream cut short",
       [&](Bytes& f) {
         f.erase(f.begin() + tableAt - 1);  // the stream's last byte: the table moves up
         PatchWord(f, f.size() - kTrailerSize + 4 * kBlockTableOffsetWord, tableAt - 1);
         EditBlock(f, 2, [](BlockInfo& b) { b.StreamSize -= 1; });
       },
       ReadStage::Records},
  };
  ExpectRefused(good, cases);
}

// A block of PE files is filtered within their code sections: the stream
// starts with the table of code ranges, and the block reads back. A table
// that is empty, runs past the stream, or whose ranges are empty, out of
// order, overlap, run past the block or have a span the format does not
// know is refused when the block is decoded, as a damaged stream is.
TEST_F(ArchiveBlocks, CodeRangeTables) {
  auto program = [](uint32_t seed) {
    TestImage image;
    image.Pe32Plus = true;
    TestSection text, data, more;
    text.Name = ".text";
    text.Characteristics = 0x60000020;
    const std::string code = Calls(400, seed);
    text.Data.assign(code.begin(), code.end());
    data.Name = ".rdata";
    const std::string words = Text(60, seed);
    data.Data.assign(words.begin(), words.end());
    more.Name = ".text2";
    more.Characteristics = 0x60000020;
    more.Data.assign(code.begin(), code.begin() + 1000);
    image.Sections = {text, data, more};
    const Bytes pe = image.Build();
    return std::string(pe.begin(), pe.end());
  };
  const std::vector<SourceFile> files = {{"a.dll", FileEntry{}, program(1)},
                                         {"b.exe", FileEntry{}, program(2)},
                                         {"c.txt", FileEntry{}, Text(300, 3)}};
  const Bytes good = WriteBlockArchive(Settings(), {""}, files, "MZ", {X64(2), Lzma(1)});
  const std::vector<BlockInfo> table = Table(good);
  ASSERT_EQ(2u, table.size());
  EXPECT_EQ(uint32_t{kCodingX64 | kCodingX64Code}, table[0].Coding & ~kCodingPropertiesMask);
  const ReadResult goodRead = ReadAll(good);
  ASSERT_EQ(ReadStage::Done, goodRead.FailedAt) << goodRead.Message;
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(goodRead.Contents[i] == files[i].Contents);

  // The decrypted table: four ranges (two code sections in each program).
  const std::string key = Settings().DataKey;
  const size_t at = table[0].StreamOffset;
  const std::string clear = Rc4(key, std::string(good.begin() + at, good.begin() + at + 52));
  ASSERT_EQ(4u, LoadLE32(reinterpret_cast<const unsigned char*>(clear.data())));
  // Rewrites word k of the table (0: the count) in the encrypted stream.
  auto word = [&](uint32_t k, std::function<uint32_t(uint32_t)> value) {
    return [=](Bytes& f) {
      const uint32_t old = LoadLE32(reinterpret_cast<const unsigned char*>(clear.data()) + 4 * k);
      const uint32_t change = old ^ value(old);
      for (int i = 0; i < 4; ++i) f[at + 4 * k + i] ^= static_cast<unsigned char>(change >> (8 * i));
      FixDigest(f);
    };
  };
  // Range k's start (word 1 + 3k), end (2 + 3k) and span (3 + 3k).
  auto range = [&](uint32_t k, bool end) {
    return LoadLE32(reinterpret_cast<const unsigned char*>(clear.data()) + 4 + 12 * k + (end ? 4 : 0));
  };
  ExpectRefused(good, {
      {"no range", word(0, [](uint32_t) { return 0u; }), ReadStage::Records},
      {"more ranges than the stream holds",
       word(0, [&](uint32_t) { return table[0].StreamSize / 8; }), ReadStage::Records},
      {"more ranges than allowed", word(0, [](uint32_t) { return kMaxCodeRanges + 1; }),
       ReadStage::Records},
      {"an empty range", word(2, [&](uint32_t) { return range(0, false); }), ReadStage::Records},
      {"a range that ends before it starts", word(2, [&](uint32_t) { return range(0, false) - 1; }),
       ReadStage::Records},
      {"ranges out of order", word(4, [&](uint32_t) { return range(0, false) - 8; }),
       ReadStage::Records},
      {"ranges overlap", word(4, [&](uint32_t) { return range(0, true) - 1; }), ReadStage::Records},
      {"a range past the block", word(11, [&](uint32_t) { return table[0].UncompressedSize + 1; }),
       ReadStage::Records},
      {"span 0", word(3, [](uint32_t) { return 0u; }), ReadStage::Records},
      {"span 3", word(3, [](uint32_t) { return 3u; }), ReadStage::Records},
      {"span 256", word(6, [](uint32_t) { return 256u; }), ReadStage::Records},
      {"code ranges without the x64 filter",
       [](Bytes& f) { EditBlock(f, 0, [](BlockInfo& b) { b.Coding &= ~uint32_t{kCodingX64}; }); },
       ReadStage::Header},
      {"code ranges on the text block",
       [](Bytes& f) { EditBlock(f, 1, [](BlockInfo& b) { b.Coding |= kCodingX64 | kCodingX64Code; }); },
       ReadStage::Records},
  });
  // The last range may end exactly at the block's end, and any span up to
  // 128 is taken.
  Bytes file = good;
  word(9, [](uint32_t) { return 128u; })(file);
  word(11, [&](uint32_t) { return table[0].UncompressedSize; })(file);
  EXPECT_EQ(ReadStage::Done, ReadAll(file).FailedAt);
}

}  // namespace
