// ArchiveWriter: the one writer of the installer format (used by the tool).
// It writes the stub image, the payload stream, the encrypted contents, the
// padding, the 84-byte header and the MD5 digest, every field explicitly
// little-endian, hashing as it writes and streaming contents a window at a
// time. Its output is ready for signing: the image's CheckSum and Security
// entry are zero and the length is a multiple of 8.
#ifndef QLM_ARCHIVE_ARCHIVE_WRITER_H
#define QLM_ARCHIVE_ARCHIVE_WRITER_H

#include <stdint.h>

#include <cstddef>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/name_rule.h"
#include "archive/stream_compressor.h"

// Everything before the file table. Strings are bytes in the target code
// page. ProgramToRun "" (or "NONE") means no program; it is written as given
// (the reader refuses one that the name rule refuses), so that tests can
// make such archives.
// One record of the settings area: its tag and its bytes.
struct OptionRecord {
  uint32_t Tag;
  std::string Bytes;
};
// A record holding one word.
OptionRecord WordOption(uint32_t tag, uint32_t value);

struct PackSettings {
  uint32_t StreamMask = 0;
  uint32_t StreamFlags = 0;
  std::string DefaultInstallDir;
  std::string ProductName;
  std::string DataKey;  // 1 to 256 bytes
  std::string ProgramToRun;
  // The strings above (but the key) and every name are UTF-8, and the
  // extension words say so; otherwise they are bytes of a code page that
  // the archive does not record.
  bool Utf8Names = false;
  // The settings area's records (archive/install_options.h), in order;
  // none: no area. Every string in them is UTF-8, whatever Utf8Names says.
  std::vector<OptionRecord> Options;
};

// One file: its bare name, and its entry with DirIndex, DataSize, Attributes
// and the three times set (DataOffset is computed by the writer).
struct PackFile {
  std::string Name;
  FileEntry Entry{};
};

// Where the writer gets contents and puts bytes. Both throw on failure.
class PackContentSource {
 public:
  virtual ~PackContentSource() {}
  // Fills buffer with n bytes of file index, starting at offset.
  virtual void Read(size_t index, uint64_t offset, void* buffer, size_t n) = 0;
};
class PackOutput {
 public:
  virtual ~PackOutput() {}
  virtual void Write(const void* data, size_t n) = 0;
};

// One block of an archive coded in blocks: the next RecordCount files of the
// table, stored or LZMA-coded with its own choice.
struct BlockPlan {
  size_t RecordCount = 0;
  bool Stored = false;
  CompressionChoice Choice;  // when not stored
  // Other choices to try on a sample of the block (see BlockJob).
  std::vector<CompressionChoice> Alternatives;
};

class ArchiveWriter {
 public:
  // directories[0] must be "" (the root), or the list empty for an archive
  // without a directory table; names use '\\' between components, every
  // directory after its parent. Throws std::runtime_error for a DataKey
  // not of 1 to 256 bytes, a non-empty directories[0], or a directory or file
  // name that a reader decoding with names (Utf8Names() when the settings
  // say UTF-8) would refuse (the name rule, a file name one component), and
  // for an install directory or product name that is not valid UTF-8 when
  // they say so, and for option records a reader would refuse (each with
  // its reason). DirIndex is not checked.
  ArchiveWriter(const PackSettings& settings, const std::vector<std::string>& directories,
                const std::vector<PackFile>& files, const NameDecoder& names = Latin1Names());

  // Writes every file's contents as one compressed stream (version 1 of the
  // compressed form) instead of storing them. Throws when this build has no
  // encoder.
  void Compress(const CompressionChoice& choice);
  // Writes the contents in blocks (version 2 of the compressed form): the
  // files in table order, cut into blocks as planned, which must cover every
  // file, each block at least one. The LZMA blocks are coded on up to
  // threads threads; the output does not depend on that number. Throws when
  // this build has no encoder or the plan does not fit the files.
  void CompressInBlocks(const std::vector<BlockPlan>& blocks, unsigned threads);

  // Total size of the installer for a stub of stubSize bytes (so callers can
  // refuse archives of 4 GiB or more before writing anything), padding
  // included: always a multiple of 8. For a compressed archive the contents
  // count at their full size.
  uint64_t TotalSize(uint64_t stubSize) const;

  // Writes the whole installer. Throws std::runtime_error on failure, and
  // before writing anything when TotalSize is 4 GiB or more (compressed:
  // when the contents reach 4 GiB, or afterwards when the installer does).
  void Write(const std::vector<unsigned char>& stub, PackContentSource& source,
             PackOutput& output) const;

 private:
  class HashingOutput;  // the output, with the digest computed on the way
  class EncryptingOutput;  // RC4 under the data key, then the hashing output
  uint64_t StreamSize() const;
  // Zero bytes after the contents, inside the payload area, that make the
  // installer's length a multiple of 8, so a signer appends its certificate
  // table straight after the trailer.
  uint64_t PaddingSize(uint64_t stubSize) const;
  uint64_t ContentsSize() const;
  uint64_t TableSize() const;  // the block table's bytes, 0 unless in blocks
  std::vector<unsigned char> BuildStream() const;
  // Writes the encrypted settings area and fills its header words.
  void WriteSettingsArea(HashingOutput& output, uint64_t offset, unsigned char* header) const;
  void WriteContents(size_t index, PackContentSource& source, HashingOutput& output,
                     std::vector<unsigned char>& window) const;
  // Compresses every file into output; fills the header's compression words.
  // Returns the size of the compressed stream written.
  uint64_t WriteCompressed(PackContentSource& source, HashingOutput& output, uint32_t streamOffset,
                           unsigned char* header) const;
  // The same in blocks, the block table after the streams; returns the
  // bytes written (streams and table).
  uint64_t WriteBlocks(PackContentSource& source, HashingOutput& output, uint32_t streamsOffset,
                       unsigned char* header) const;

  PackSettings settings_;
  std::vector<std::string> directories_;
  std::vector<PackFile> files_;
  std::string area_;  // the settings area, serialised and checked, not encrypted
  bool compress_ = false;
  CompressionChoice choice_;
  std::vector<BlockPlan> blocks_;  // not empty: coded in blocks (or no files)
  bool inBlocks_ = false;
  unsigned threads_ = 1;
};

#endif
