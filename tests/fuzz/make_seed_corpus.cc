// Writes a few real installers, made with the archive writer, into a
// directory: the seed corpus of the reader fuzzer.
#include <stdio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_writer.h"

namespace {

struct SeedFile {
  std::string Name;
  uint32_t DirIndex;
  std::string Contents;
};

class StringSource : public PackContentSource {
 public:
  explicit StringSource(const std::vector<SeedFile>& files) : files_(files) {}
  void Read(size_t index, uint64_t offset, void* buffer, size_t n) override {
    files_.at(index).Contents.copy(static_cast<char*>(buffer), n, size_t(offset));
  }

 private:
  const std::vector<SeedFile>& files_;
};

class FileOutput : public PackOutput {
 public:
  explicit FileOutput(FILE* file) : file_(file) {}
  void Write(const void* data, size_t n) override {
    if (fwrite(data, 1, n, file_) != n) throw std::runtime_error("write failed");
  }

 private:
  FILE* file_;
};

// How a seed's contents are written: stored, one LZMA stream, or blocks.
// A PE32+ file of two sections, code (with calls) and data: the smallest
// that gives pack's x64 block a table of code ranges.
std::string TinyProgram() {
  std::string b(0x1C8, '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'M';
  b[1] = 'Z';
  put(0x3C, 0x40, 4);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  put(0x44, 0x8664, 2);  // machine
  put(0x46, 2, 2);       // sections
  put(0x54, 240, 2);     // optional header size
  put(0x58, 0x20B, 2);   // PE32+
  put(0x58 + 108, 16, 4);
  const uint32_t table = 0x58 + 240;
  const uint32_t raw[2][3] = {{0x198, 0x20, 0x60000020}, {0x1B8, 0x10, 0xC0000040}};
  for (int k = 0; k < 2; ++k) {
    b.replace(table + 40 * k, 5, k ? ".data" : ".text");
    put(table + 40 * k + 16, raw[k][1], 4);
    put(table + 40 * k + 20, raw[k][0], 4);
    put(table + 40 * k + 36, raw[k][2], 4);
  }
  for (uint32_t at = 0x198; at + 8 <= 0x1B8; at += 8) {
    b[at] = '\xe8';
    put(at + 1, 0x100 - at, 4);
  }
  return b;
}

struct SeedCoding {
  const CompressionChoice* Stream = nullptr;
  const std::vector<BlockPlan>* Blocks = nullptr;
};

void WriteSeed(const std::string& path, const PackSettings& settings,
               const std::vector<std::string>& dirs, const std::vector<SeedFile>& files,
               SeedCoding coding = SeedCoding()) {
  std::vector<PackFile> packFiles;
  for (const SeedFile& file : files) {
    PackFile packFile;
    packFile.Name = file.Name;
    packFile.Entry.DirIndex = file.DirIndex;
    packFile.Entry.DataSize = uint32_t(file.Contents.size());
    packFile.Entry.Attributes = 0x20;
    packFile.Entry.LastWriteTime[0] = 0xD53E8000;
    packFile.Entry.LastWriteTime[1] = 0x01D9E4A1;
    packFiles.push_back(packFile);
  }
  const std::string stubText = "MZ\x90 seed stub image";
  const std::vector<unsigned char> stub(stubText.begin(), stubText.end());
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + path);
  StringSource source(files);
  FileOutput output(out);
  ArchiveWriter writer(settings, dirs, packFiles);
  if (coding.Stream) writer.Compress(*coding.Stream);
  if (coding.Blocks) writer.CompressInBlocks(*coding.Blocks, 1);
  writer.Write(stub, source, output);
  if (fclose(out) != 0) throw std::runtime_error("cannot write " + path);
}

PackSettings Settings(uint32_t mask, uint32_t flags, const std::string& program) {
  PackSettings settings;
  settings.StreamMask = mask;
  settings.StreamFlags = flags;
  settings.DefaultInstallDir = "C:\\Program Files\\Seed";
  settings.ProductName = "Seed";
  settings.DataKey = "seed key";
  settings.ProgramToRun = program;
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_seed_corpus <directory>\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  try {
    WriteSeed(dir + "empty", Settings(0x3C3C3C3C, 0, "NONE"), {""}, {});
    WriteSeed(dir + "nested", Settings(0x12345678, 0, ""),
              {"", "a", "a\\b", "a\\b\\c", "d"},
              {{"top.txt", 0, "top level"},
               {"one.txt", 1, "first level"},
               {"empty.txt", 2, ""},
               {"deep.bin", 3, std::string("\0\1\2\3\4\5\6\7", 8)},
               {"other.txt", 4, "in d"}});
    WriteSeed(dir + "temporary", Settings(0xFFFFFFFF, 1, "tool.exe"), {""},
              {{"tool.exe", 0, "MZ not really a program"}, {"data.dat", 0, "data"}});
    WriteSeed(dir + "program", Settings(0, 0, "bin\\setup.exe"), {"", "bin"},
              {{"setup.exe", 1, "MZ setup"}, {"readme.txt", 0, "read me"}});
    // Compressed: one stream with the x86 filter, and blocks of every coding
    // (the executables' block once with each filter)
    // (small dictionaries, so that mutated streams stay cheap to decode).
    const std::vector<SeedFile> mixed = {
        {"tool.exe", 0, "MZ\xe8\x10\x00\x00\x00\x90\xe8\xf0\xff\xff\xff calls"},
        {"lib.dll", 1, "MZ\xe9\x00\x01\x00\x00 jump"},
        {"random.bin", 1, std::string("\x93\x1f\xd2\x4a\x07\xbb\x6c\xe1", 8)},
        {"empty.txt", 0, ""},
        {"notes.txt", 0, "notes notes notes notes notes notes"},
        {"more.txt", 1, "more notes"}};
    CompressionChoice stream;
    stream.Level = 1;
    stream.X86 = true;
    WriteSeed(dir + "stream", Settings(0x0F0F0F0F, 0, ""), {"", "bin"}, mixed, SeedCoding{&stream, nullptr});
    std::vector<BlockPlan> blocks(3);
    blocks[0].RecordCount = 2;
    blocks[0].Choice = stream;
    blocks[1].RecordCount = 2;
    blocks[1].Stored = true;
    blocks[2].RecordCount = 2;
    blocks[2].Choice.Level = 1;
    blocks[2].Choice.Pb = 0;
    WriteSeed(dir + "blocks", Settings(0x5A5A0F0F, 0, ""), {"", "bin"}, mixed, SeedCoding{nullptr, &blocks});
    blocks[0].Choice.X86 = false;
    blocks[0].Choice.X64 = true;
    WriteSeed(dir + "blocks-x64", Settings(0x5A5A0F0F, 0, ""), {"", "bin"}, mixed,
              SeedCoding{nullptr, &blocks});
    // The same with a real (tiny) program: the x64 filter within code ranges.
    std::vector<SeedFile> programs = mixed;
    programs[0].Contents = TinyProgram();
    WriteSeed(dir + "blocks-x64-code", Settings(0x5A5A0F0F, 0, ""), {"", "bin"}, programs,
              SeedCoding{nullptr, &blocks});
  } catch (const std::exception& e) {
    fprintf(stderr, "make_seed_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
