// Malformed archives, each with a correct digest so that the structural
// checks are what must refuse them: every one is refused with the integrity
// message before the first file record is handed out. The compressed ones
// start from an archive that declares the largest dictionary the format
// allows, which must read.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/stream_compressor.h"
#include "support/kv_exception.h"
#include "tests/archive/archive_test_support.h"

namespace {

RawArchive BaseArchive() {
  RawArchive archive;
  archive.Dirs = {"", "sub", "sub\\deep"};
  FileEntry inSub{};
  inSub.DirIndex = 1;
  FileEntry inDeep{};
  inDeep.DirIndex = 2;
  archive.Files = {{"a.txt", inSub, "alpha"}, {"b.bin", inDeep, "bravo!"}, {"empty", FileEntry{}, ""}};
  return archive;
}

// Rewrites entry index in place (decrypt, change, encrypt) and fixes the digest.
void EditEntry(BuiltArchive& built, size_t index, const std::function<void(FileEntry&)>& edit) {
  Bytes& f = built.File;
  const std::string maskKey(reinterpret_cast<const char*>(f.data() + built.PayloadOffset), 4);
  unsigned char* stored = f.data() + built.Entries.at(index);
  const std::string plain = Rc4(maskKey, std::string(reinterpret_cast<char*>(stored), kFileEntrySize));
  FileEntry entry;
  DecodeFileEntry(reinterpret_cast<const unsigned char*>(plain.data()), entry);
  edit(entry);
  unsigned char bytes[kFileEntrySize];
  EncodeFileEntry(entry, bytes);
  const std::string encrypted = Rc4(maskKey, std::string(reinterpret_cast<char*>(bytes), kFileEntrySize));
  std::copy(encrypted.begin(), encrypted.end(), stored);
  FixDigest(f);
}

// BaseArchive written compressed, its header then declaring a dictionary of
// exactly 256 MiB (the stream itself needs far less; a reader's window is
// bounded by the data too). Only File and HeaderAt are filled in.
BuiltArchive CompressedBase() {
  const RawArchive raw = BaseArchive();
  PackSettings settings;
  settings.StreamMask = raw.Mask;
  settings.DefaultInstallDir = raw.InstallDir;
  settings.ProductName = raw.Product;
  settings.DataKey = raw.Key;
  settings.ProgramToRun = raw.Program;
  std::vector<SourceFile> files;
  for (const RawFile& f : raw.Files) files.push_back({f.Name, f.Entry, f.Contents});
  const CompressionChoice lzma;
  BuiltArchive built;
  built.File = WriteArchive(settings, raw.Dirs, files, raw.Stub, &lzma);
  built.HeaderAt = built.File.size() - kTrailerSize;
  PatchWord(built.File, built.HeaderAt + 4 * kDictionarySizeWord, kMaxDictionarySize);
  return built;
}

uint32_t HeaderWord(const BuiltArchive& b, uint32_t word) {
  return LoadLE32(b.File.data() + b.HeaderAt + 4 * word);
}

uint32_t Mask(const BuiltArchive& built) { return LoadLE32(built.File.data() + built.PayloadOffset); }
uint32_t TrailerStart(const BuiltArchive& built) { return uint32_t(built.HeaderAt); }
uint32_t AreaSize(const BuiltArchive& built) { return uint32_t(built.HeaderAt - built.PayloadOffset); }

struct MalformedCase {
  std::string Label;
  std::function<void(RawArchive&)> Edit;     // before building
  std::function<void(BuiltArchive&)> Patch;  // after building
  ReadStage Latest;                          // refused at this stage or earlier
  bool Compressed = false;                   // patches CompressedBase(), not Edit's build
};

std::vector<MalformedCase> MalformedCases() {
  const auto none = [](RawArchive&) {};
  const auto asBuilt = [](BuiltArchive&) {};
  std::vector<MalformedCase> cases = {
      {"one image byte changed", none, [](BuiltArchive& b) { b.File[0] ^= 1; }, ReadStage::Digest},
      {"one digest byte changed", none, [](BuiltArchive& b) { b.File.back() ^= 0x80; }, ReadStage::Digest},
      {"99 bytes", none, [](BuiltArchive& b) { b.File.resize(99); FixDigest(b.File); }, ReadStage::Digest},
      {"15 bytes", none, [](BuiltArchive& b) { b.File.resize(15); }, ReadStage::Digest},
      {"empty file", none, [](BuiltArchive& b) { b.File.clear(); }, ReadStage::Digest},
      {"PayloadOffset at the file's end", none,
       [](BuiltArchive& b) { PatchWord(b.File, b.HeaderAt + 44, uint32_t(b.File.size())); }, ReadStage::Header},
      {"PayloadOffset inside the trailer", none,
       [](BuiltArchive& b) { PatchWord(b.File, b.HeaderAt + 44, TrailerStart(b) + 1); }, ReadStage::Header},
      {"PayloadOffset at the trailer", none,
       [](BuiltArchive& b) { PatchWord(b.File, b.HeaderAt + 44, TrailerStart(b)); }, ReadStage::Settings},
      {"PayloadOffset 0xFFFFFFFF", none,
       [](BuiltArchive& b) { PatchWord(b.File, b.HeaderAt + 44, 0xFFFFFFFF); }, ReadStage::Header},
      {"install directory length 0xFFFFFFFF", none,
       [](BuiltArchive& b) { PatchWord(b.File, b.InstallDirWord, 0xFFFFFFFF ^ Mask(b)); }, ReadStage::Settings},
      {"install directory reaching one byte into the trailer", none,
       [](BuiltArchive& b) {
         PatchWord(b.File, b.InstallDirWord, (TrailerStart(b) - uint32_t(b.InstallDirWord) - 4 + 1) ^ Mask(b));
       },
       ReadStage::Settings},
      {"program length past the end", none,
       [](BuiltArchive& b) { PatchWord(b.File, b.ProgramWord, 0x00100000 ^ Mask(b)); }, ReadStage::Settings},
      {"DirCount 0xFFFFFFFF", none,
       [](BuiltArchive& b) { PatchWord(b.File, b.DirCountWord, 0xFFFFFFFF ^ Mask(b)); }, ReadStage::Settings},
      {"FileCount 0xFFFFFFFF", none,
       [](BuiltArchive& b) { PatchWord(b.File, b.FileCountWord, 0xFFFFFFFF ^ Mask(b)); }, ReadStage::Settings},
      {"FileCount one more than the table holds",
       [](RawArchive& a) { for (RawFile& f : a.Files) f.Contents.clear(); },
       [](BuiltArchive& b) { PatchWord(b.File, b.FileCountWord, 4 ^ Mask(b)); }, ReadStage::FileTable},
      {"file name length past the end", none,
       [](BuiltArchive& b) { PatchWord(b.File, b.NameWords[2], 0x7FFFFFFF ^ Mask(b)); }, ReadStage::FileTable},
      {"contents reaching one byte into the trailer", none,
       [](BuiltArchive& b) {
         EditEntry(b, 1, [&](FileEntry& e) { e.DataOffset = AreaSize(b) - e.DataSize + 1; });
       },
       ReadStage::FileTable},
      {"DataSize 0xFFFFFFFF", none,
       [](BuiltArchive& b) { EditEntry(b, 0, [](FileEntry& e) { e.DataSize = 0xFFFFFFFF; }); },
       ReadStage::FileTable},
      {"DataOffset 0xFFFFFFFF (32-bit end would wrap)", none,
       [](BuiltArchive& b) { EditEntry(b, 0, [](FileEntry& e) { e.DataOffset = 0xFFFFFFFF; }); },
       ReadStage::FileTable},
      {"PayloadOffset + DataOffset wrapping to 0", none,
       [](BuiltArchive& b) {
         EditEntry(b, 0, [&](FileEntry& e) { e.DataOffset = uint32_t(0 - uint32_t(b.PayloadOffset)); });
       },
       ReadStage::FileTable},
      {"empty file placed past the end", none,
       [](BuiltArchive& b) { EditEntry(b, 2, [](FileEntry& e) { e.DataOffset = 0xFFFFFF00; }); },
       ReadStage::FileTable},
      {"DataKey empty", [](RawArchive& a) { a.Key.clear(); }, asBuilt, ReadStage::Settings},
      {"DataKey 257 bytes", [](RawArchive& a) { a.Key.assign(257, 'k'); }, asBuilt, ReadStage::Settings},
      {"compressed: dictionary one byte above 256 MiB", none,
       [](BuiltArchive& b) {
         PatchWord(b.File, b.HeaderAt + 4 * kDictionarySizeWord, kMaxDictionarySize + 1);
       },
       ReadStage::Header, true},
      // The table check alone sees that the records end before the stream
      // does; the last record, read after files were written, is too late.
      {"compressed: UncompressedSize one above the records' sum", none,
       [](BuiltArchive& b) {
         const uint32_t records = HeaderWord(b, kUncompressedSizeWord);
         PatchWord(b.File, b.HeaderAt + 4 * kUncompressedSizeWord, records + 1);
       },
       ReadStage::FileTable, true},
      {"compressed: UncompressedSize one below the records' sum", none,
       [](BuiltArchive& b) {
         const uint32_t records = HeaderWord(b, kUncompressedSizeWord);
         PatchWord(b.File, b.HeaderAt + 4 * kUncompressedSizeWord, records - 1);
       },
       ReadStage::FileTable, true},
  };

  // The stub starts root + program, so the program follows the name rule.
  const std::vector<std::string> badPrograms = {
      "..\\..\\..\\outside.exe", "../../outside.exe", "sub\\..\\..\\x.exe", "C:\\x.exe",
      "\\abs.exe", "/abs.exe", "NONE ", "run.exe.", "COM1", "sub\\nul.exe", "a\\", "."};
  for (const std::string& program : badPrograms) {
    cases.push_back({"program \"" + program + "\"", [program](RawArchive& a) { a.Program = program; },
                     asBuilt, ReadStage::Settings});
  }

  const std::vector<std::string> badNames = {
      "", "\\abs", "/abs", "C:\\x", "C:x", "a:b", ".", "..", "..\\up", "sub/../../up",
      "sub\\.", "a\\\\b", "a\\", std::string("..\0", 3), "...", "name.", "name ",
      "sub.\\x", "CON", "nul.txt", "Aux .log", "COM0", "lpt9", "COM\xB9", "lpt\xB2.x",
      "LPT\xB3", "CONIN$", "conout$.txt", "sub\\prn", "a*b", "a?b", "a<b", "a>b", "a\"b",
      "a|b", "a\x01", "tab\t", "a\x1F"};
  for (const std::string& name : badNames) {
    const std::string shown = "\"" + std::string(name.c_str()) + (name.size() > strlen(name.c_str()) ? "\\0\"" : "\"");
    cases.push_back({"directory " + shown, [name](RawArchive& a) { a.Dirs[1] = name; }, asBuilt,
                     ReadStage::Settings});
    cases.push_back({"file " + shown, [name](RawArchive& a) { a.Files[1].Name = name; }, asBuilt,
                     ReadStage::FileTable});
    if (!name.empty()) {
      cases.push_back({"entry 0 " + shown, [name](RawArchive& a) { a.Dirs[0] = name; }, asBuilt,
                       ReadStage::Settings});
    }
  }
  // A file's name is one component: its directory comes from DirIndex.
  for (const std::string& name : std::vector<std::string>{"sub\\x.txt", "sub/x.txt"}) {
    cases.push_back({"file \"" + name + "\"", [name](RawArchive& a) { a.Files[1].Name = name; },
                     asBuilt, ReadStage::FileTable});
  }
  return cases;
}

TEST(ArchiveMalformed, RefusedWithTheIntegrityMessage) {
  ASSERT_EQ(ReadStage::Done, ReadAll(BuildRaw(BaseArchive()).File).FailedAt);
  const bool compressing = StreamCompressor::Available();  // not in the Windows build
  if (compressing) {
    const ReadResult read = ReadAll(CompressedBase().File);
    ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
    ASSERT_TRUE(read.Compressed);
  }
  for (const MalformedCase& c : MalformedCases()) {
    if (c.Compressed && !compressing) continue;
    SCOPED_TRACE(c.Label);
    RawArchive archive = BaseArchive();
    c.Edit(archive);
    BuiltArchive built = c.Compressed ? CompressedBase() : BuildRaw(archive);
    c.Patch(built);
    const ReadResult read = ReadAll(built.File);
    EXPECT_NE(ReadStage::Done, read.FailedAt);
    EXPECT_LE(read.FailedAt, c.Latest);
    EXPECT_EQ(kIntegrityMessage, read.Message);
  }
}

size_t TotalContents(const ReadResult& read) {
  size_t total = 0;
  for (const std::string& contents : read.Contents) total += contents.size();
  return total;
}

// Cutting the archive anywhere must never read out of bounds (the sanitizers
// watch the exact-size copies) nor yield more than the whole archive holds.
TEST(ArchiveMalformed, CutAtEveryLength) {
  const BuiltArchive built = BuildRaw(BaseArchive());
  const Bytes& whole = built.File;
  const ReadResult full = ReadAll(whole);
  ASSERT_EQ(ReadStage::Done, full.FailedAt);

  // The file cut short, its last 16 bytes made a matching digest again.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Bytes cut(whole.begin(), whole.begin() + length);
    FixDigest(cut);
    const ReadResult read = ReadAll(cut);
    if (read.FailedAt == ReadStage::Done) {
      EXPECT_LE(read.Names.size(), full.Names.size());
      EXPECT_LE(TotalContents(read), TotalContents(full));
    } else {
      EXPECT_EQ(kIntegrityMessage, read.Message);
    }
  }

  // The payload area cut short with the trailer kept: every read of the
  // stream meets the end in turn, and none of these can be complete.
  const Bytes trailer(whole.end() - kTrailerSize, whole.end());
  for (size_t length = built.PayloadOffset; length < built.HeaderAt; ++length) {
    SCOPED_TRACE(length);
    Bytes cut(whole.begin(), whole.begin() + length);
    cut.insert(cut.end(), trailer.begin(), trailer.end());
    FixDigest(cut);
    const ReadResult read = ReadAll(cut);
    EXPECT_NE(ReadStage::Done, read.FailedAt);
    EXPECT_LE(read.FailedAt, ReadStage::FileTable);
    EXPECT_EQ(kIntegrityMessage, read.Message);
  }
}

}  // namespace
