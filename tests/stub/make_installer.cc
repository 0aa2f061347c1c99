// qlm_make_installer: builds test installers that the pack tool will not
// make (any DirIndex, any attributes, exact times) with the archive writer.
//
// Usage: qlm_make_installer MANIFEST. The manifest has one tab-separated
// directive per line:
//   stub <path>          output <path>        flags <number>
//   utf8 <0 or 1>        (1: the names, install directory and product name
//                        are UTF-8, flagged in the extension words)
//   name <text>          installdir <text>    run <text>
//   dir <name>           (entry 0, the root, is added first by itself)
//   file <dirIndex> <attributes> <creation> <access> <write> <contents> <name>
// Numbers are C literals (0x.. allowed); times are FILETIME values; contents
// is "-" for an empty file or the path of a file holding them.
#include <stdio.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_writer.h"

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

uint64_t Number(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 0); }

void SetTime(uint32_t (&time)[2], uint64_t value) {
  time[0] = static_cast<uint32_t>(value);
  time[1] = static_cast<uint32_t>(value >> 32);
}

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

struct Manifest {
  std::string stub, output;
  PackSettings settings;
  std::vector<std::string> directories{""};
  std::vector<PackFile> files;
  std::vector<std::string> contents;  // per file: a path, or "" for none
};

void AddFile(Manifest& manifest, const std::vector<std::string>& f) {
  if (f.size() != 8) throw std::runtime_error("a file line has 8 fields");
  PackFile file;
  file.Entry.DirIndex = static_cast<uint32_t>(Number(f[1]));
  file.Entry.Attributes = static_cast<uint32_t>(Number(f[2]));
  SetTime(file.Entry.CreationTime, Number(f[3]));
  SetTime(file.Entry.LastAccessTime, Number(f[4]));
  SetTime(file.Entry.LastWriteTime, Number(f[5]));
  std::string source = f[6] == "-" ? "" : f[6];
  file.Entry.DataSize = source.empty() ? 0 : static_cast<uint32_t>(ReadAll(source).size());
  file.Name = f[7];
  manifest.files.push_back(file);
  manifest.contents.push_back(source);
}

Manifest ReadManifest(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  Manifest m;
  m.settings.StreamMask = 0xA5C3961E;  // fixed: failures must be reproducible
  m.settings.DataKey = "stub-test-key";
  m.settings.ProgramToRun = "NONE";
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f = SplitTabs(line);
    const std::string value = f.size() > 1 ? f[1] : "";
    if (f[0] == "stub") m.stub = value;
    else if (f[0] == "output") m.output = value;
    else if (f[0] == "flags") m.settings.StreamFlags = static_cast<uint32_t>(Number(value));
    else if (f[0] == "utf8") m.settings.Utf8Names = Number(value) != 0;
    else if (f[0] == "name") m.settings.ProductName = value;
    else if (f[0] == "installdir") m.settings.DefaultInstallDir = value;
    else if (f[0] == "run") m.settings.ProgramToRun = value;
    else if (f[0] == "dir") m.directories.push_back(value);
    else if (f[0] == "file") AddFile(m, f);
    else throw std::runtime_error("unknown directive: " + f[0]);
  }
  return m;
}

class ManifestSource : public PackContentSource {
 public:
  explicit ManifestSource(const std::vector<std::string>& paths) : paths_(paths) {}
  // The writer reads a file in chunks: it is read from disk once.
  void Read(size_t index, uint64_t offset, void* buffer, size_t n) override {
    if (index != cachedIndex_) {
      cached_ = ReadAll(paths_[index]);
      cachedIndex_ = index;
    }
    if (offset + n > cached_.size()) throw std::runtime_error("contents changed");
    std::copy(cached_.begin() + offset, cached_.begin() + offset + n,
              static_cast<unsigned char*>(buffer));
  }

 private:
  std::vector<std::string> paths_;
  size_t cachedIndex_ = static_cast<size_t>(-1);
  std::vector<unsigned char> cached_;
};

class StreamOutput : public PackOutput {
 public:
  explicit StreamOutput(std::ofstream& out) : out_(out) {}
  void Write(const void* data, size_t n) override {
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!out_) throw std::runtime_error("cannot write the installer");
  }

 private:
  std::ofstream& out_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qlm_make_installer MANIFEST\n";
    return 2;
  }
  try {
    Manifest m = ReadManifest(argv[1]);
    ArchiveWriter writer(m.settings, m.directories, m.files);
    ManifestSource source(m.contents);
    std::ofstream out(m.output, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + m.output);
    StreamOutput sink(out);
    writer.Write(ReadAll(m.stub), source, sink);
  } catch (const std::exception& error) {
    std::cerr << "qlm_make_installer: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
