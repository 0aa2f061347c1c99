// Helpers of the archive tests: a hand builder of archives that does not use
// the writer, in-memory sources and outputs for the writer, and a full read
// of an archive through the reader.
#ifndef QLM_TESTS_ARCHIVE_ARCHIVE_TEST_SUPPORT_H
#define QLM_TESTS_ARCHIVE_ARCHIVE_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_writer.h"

typedef std::vector<unsigned char> Bytes;

// One file of a hand-built archive. Unless KeepEntry is set, the builder
// fills DataSize and DataOffset from Contents.
struct RawFile {
  std::string Name;
  FileEntry Entry{};
  std::string Contents;
  bool KeepEntry = false;
};

// Everything a hand-built archive holds, field by field.
struct RawArchive {
  std::string Stub = std::string("MZ\x90\0stub", 8);
  uint32_t Mask = 0x5A3C0F96;
  uint32_t Flags = 0;
  std::string InstallDir = "C:\\Program Files\\Demo";
  std::string Product = "Demo";
  std::string Key = "secret key";
  std::string Program = "NONE";
  std::vector<std::string> Dirs{""};
  std::vector<RawFile> Files;
};

// A built archive and where its interesting words lie (file offsets).
struct BuiltArchive {
  Bytes File;
  size_t PayloadOffset = 0;
  size_t InstallDirWord = 0;  // length word of DefaultInstallDir
  size_t KeyWord = 0;         // length word of DataKey
  size_t FileCountWord = 0;
  size_t ProgramWord = 0;
  size_t DirCountWord = 0;
  std::vector<size_t> NameWords;  // length word of each file name
  std::vector<size_t> Entries;    // first byte of each encrypted entry
  size_t HeaderAt = 0;            // first byte of the TrailerHeader
};

BuiltArchive BuildRaw(const RawArchive& archive);

// RC4 under key with a fresh keystream (encrypts and decrypts alike).
std::string Rc4(const std::string& key, const std::string& data);
// Overwrites the last 16 bytes with the MD5 of everything before them.
void FixDigest(Bytes& file);
// Writes a little-endian word at offset and fixes the digest.
void PatchWord(Bytes& file, size_t offset, uint32_t value);

// The files of a writer input with their contents.
struct SourceFile {
  std::string Name;
  FileEntry Entry{};  // DataSize is taken from Contents
  std::string Contents;
};

// A content source over strings that remembers the largest single read.
class MemorySource : public PackContentSource {
 public:
  explicit MemorySource(const std::vector<std::string>& contents) : contents_(contents) {}
  void Read(size_t index, uint64_t offset, void* buffer, size_t n) override;
  size_t LargestRead() const { return largest_; }

 private:
  std::vector<std::string> contents_;
  size_t largest_ = 0;
};

class MemoryOutput : public PackOutput {
 public:
  void Write(const void* data, size_t n) override;
  Bytes Written;
};

// Packs the files with the writer and returns the installer; compressed
// when compression is given.
Bytes WriteArchive(const PackSettings& settings, const std::vector<std::string>& dirs,
                   const std::vector<SourceFile>& files, const std::string& stub,
                   const CompressionChoice* compression = nullptr);

// Packs the files in blocks (version 2 of the compressed form) as planned,
// coding on threads threads.
Bytes WriteBlockArchive(const PackSettings& settings, const std::vector<std::string>& dirs,
                        const std::vector<SourceFile>& files, const std::string& stub,
                        const std::vector<BlockPlan>& blocks, unsigned threads = 2);

// Where a full read stopped.
enum class ReadStage { Digest, Header, Settings, FileTable, Records, Done };

// Everything the reader returned, decoded into standard strings.
struct ReadResult {
  ReadStage FailedAt = ReadStage::Done;
  std::string Message;  // of the exception, when one was thrown
  uint32_t Mask = 0;
  uint32_t Flags = 0;
  std::string InstallDir, Product, Key, Program;
  std::vector<std::string> Dirs;
  std::vector<std::string> Names;
  std::vector<FileEntry> Entries;
  std::vector<std::string> Contents;  // decrypted (and decoded when compressed)
  bool Compressed = false;
  uint64_t TableBytes = 0;            // what ValidateFileTable counted
};

// Reads the archive the way the stub does, through a MemoryBytes over an
// exact-size heap copy, so that a read past the end is caught by the
// sanitizers: digest, header,
// settings, file-table check, then every record and its contents (in a
// compressed archive through CompressedContents, which must end exactly).
ReadResult ReadAll(const Bytes& file);

bool SameEntry(const FileEntry& a, const FileEntry& b);

#endif
