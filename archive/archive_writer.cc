// ArchiveWriter: builds an installer from the stub image, the settings, the
// directory table and the files, hashing every byte as it is written.
#include "archive/archive_writer.h"

#include <string.h>

#include <algorithm>
#include <stdexcept>

#include "archive/block_encoder.h"
#include "archive/install_options.h"
#include "archive/self_check.h"
#include "crypto/crypto_helpers.h"
#include "crypto/crypto_streams.h"
#include "support/kv_wide_string.h"

namespace {

const size_t kWindowSize = 1 << 20;  // contents move through one 1 MiB buffer

// Little-endian words, masked words and masked strings, as the reader takes them.
class StreamBuilder {
 public:
  StreamBuilder(uint32_t mask, const std::string& dataKey) : mask_(mask), dataKey_(dataKey) {}

  void Word(uint32_t value) {
    unsigned char bytes[4];
    StoreLE32(bytes, value);
    bytes_.insert(bytes_.end(), bytes, bytes + 4);
  }
  void MaskedWord(uint32_t value) { Word(value ^ mask_); }
  void PlainString(const std::string& text) {
    MaskedWord(static_cast<uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  // RC4 under the data key with a fresh keystream for every string.
  void EncryptedString(const std::string& text) {
    MaskedWord(static_cast<uint32_t>(text.size()));
    if (text.empty()) return;
    const size_t at = bytes_.size();
    bytes_.resize(at + text.size());
    if (Rc4Decrypt(dataKey_.data(), static_cast<uint32_t>(dataKey_.size()), text.data(),
                   static_cast<uint32_t>(text.size()), &bytes_[at]) != 1) {
      throw std::runtime_error("cannot encrypt a name of the archive");
    }
  }
  // RC4 keyed by the mask's four bytes in stream order, fresh keystream.
  void EncryptedEntry(const FileEntry& entry) {
    unsigned char plain[kFileEntrySize];
    EncodeFileEntry(entry, plain);
    unsigned char maskKey[4];
    StoreLE32(maskKey, mask_);
    const size_t at = bytes_.size();
    bytes_.resize(at + kFileEntrySize);
    if (Rc4Decrypt(maskKey, sizeof maskKey, plain, kFileEntrySize, &bytes_[at]) != 1) {
      throw std::runtime_error("cannot encrypt a file entry of the archive");
    }
  }
  const std::vector<unsigned char>& Bytes() const { return bytes_; }

 private:
  uint32_t mask_;
  const std::string& dataKey_;
  std::vector<unsigned char> bytes_;
};

uint64_t StringSize(const std::string& text) { return 4 + uint64_t(text.size()); }

// The stub image with the PE fields that signing changes (CheckSum and the
// Security entry) zero, the values the self-check reads in a signed file.
std::vector<unsigned char> UnsignedImage(const std::vector<unsigned char>& stub) {
  std::vector<unsigned char> image(stub);
  MemoryBytes bytes(image.data(), static_cast<uint32_t>(image.size()));
  const ImageLayout layout = SelfCheck::Layout(bytes, bytes.Size());
  if (layout.CheckSumOffset != 0) memset(&image[layout.CheckSumOffset], 0, 4);
  if (layout.SecurityEntryOffset != 0) memset(&image[layout.SecurityEntryOffset], 0, 8);
  return image;
}

}  // namespace

// Passes every byte on to the output and into the digest.
class ArchiveWriter::HashingOutput {
 public:
  explicit HashingOutput(PackOutput& output) : output_(output) {
    if (!md5_.Ok()) throw std::runtime_error("cannot start the MD5 digest");
  }
  void Write(const void* data, size_t n) {
    if (n == 0) return;
    md5_.Update(data, n);
    output_.Write(data, n);
  }
  void WriteDigest() {
    unsigned char digest[kDigestSize];
    if (!md5_.Final(digest)) throw std::runtime_error("cannot compute the MD5 digest");
    output_.Write(digest, sizeof digest);
  }

 private:
  PackOutput& output_;
  Md5Stream md5_;
};

// Encrypts the compressed stream with one RC4 keystream from its first byte.
class ArchiveWriter::EncryptingOutput : public PackOutput {
 public:
  EncryptingOutput(HashingOutput& output, const std::string& key)
      : output_(output), rc4_(key.data(), static_cast<uint32_t>(key.size())) {
    if (!rc4_.Ok()) throw std::runtime_error("cannot start RC4 encryption");
  }
  void Write(const void* data, size_t n) override {
    buffer_.resize(n);
    if (n && !rc4_.Process(data, buffer_.data(), n)) throw std::runtime_error("RC4 encryption failed");
    output_.Write(buffer_.data(), n);
  }

 private:
  HashingOutput& output_;
  Rc4Stream rc4_;
  std::vector<unsigned char> buffer_;
};

namespace {

// Throws unless a reader decoding with names accepts the stored name.
void RequireName(const NameDecoder& names, const std::string& name, NameKind kind,
                 const char* what) {
  KV_WideString form;
  const char* problem = name.size() > 0x7FFFFFFF
                            ? "name too long"
                            : JudgeStoredName(names, name.data(), int32_t(name.size()), kind, form);
  if (problem)
    throw std::runtime_error(std::string(what) + " not allowed in an archive: \"" + name +
                             "\" (" + problem + ")");
}

// Throws unless text is valid UTF-8, as a reader of UTF-8 names requires.
void RequireUtf8(const std::string& text, const char* what) {
  std::vector<char16_t> form(text.size());
  if (text.size() > 0x7FFFFFFF ||
      Utf8Names().Decode(text.data(), int32_t(text.size()), form.data()) < 0)
    throw std::runtime_error(std::string(what) + " is not valid UTF-8: \"" + text + "\"");
}

// The records as the settings area holds them; throws with the reader's
// reason for an area it would refuse.
std::string SerialiseOptions(const std::vector<OptionRecord>& records) {
  std::string area;
  for (const OptionRecord& record : records) {
    unsigned char head[8];
    StoreLE32(head, record.Tag);
    StoreLE32(head + 4, static_cast<uint32_t>(record.Bytes.size()));
    area.append(reinterpret_cast<const char*>(head), sizeof head);
    area += record.Bytes;
  }
  if (area.size() > kMaxSettingsSize) throw std::runtime_error("the settings area is too large");
  InstallOptions parsed;
  if (const char* problem = ParseInstallOptions(
          reinterpret_cast<const unsigned char*>(area.data()), uint32_t(area.size()), parsed))
    throw std::runtime_error(std::string("settings not allowed in an archive: ") + problem);
  return area;
}

}  // namespace

OptionRecord WordOption(uint32_t tag, uint32_t value) {
  unsigned char bytes[4];
  StoreLE32(bytes, value);
  return OptionRecord{tag, std::string(reinterpret_cast<const char*>(bytes), 4)};
}

ArchiveWriter::ArchiveWriter(const PackSettings& settings,
                             const std::vector<std::string>& directories,
                             const std::vector<PackFile>& files, const NameDecoder& names)
    : settings_(settings), directories_(directories), files_(files) {
  const size_t keyLength = settings_.DataKey.size();
  if (!IsDataKeyLength(keyLength)) {
    throw std::runtime_error("the data key must be 1 to 256 bytes long");
  }
  if (!directories_.empty() && !directories_[0].empty()) {
    throw std::runtime_error("the first directory must be the root, stored as the empty name");
  }
  // The reader refuses the whole archive for one such name; say which.
  const NameDecoder& decoder = settings_.Utf8Names ? Utf8Names() : names;
  for (size_t i = 1; i < directories_.size(); ++i)
    RequireName(decoder, directories_[i], kNamePath, "directory name");
  for (const PackFile& file : files_) RequireName(decoder, file.Name, kNameComponent, "file name");
  if (settings_.Utf8Names) {
    RequireUtf8(settings_.DefaultInstallDir, "install directory");
    RequireUtf8(settings_.ProductName, "product name");
  }
  area_ = SerialiseOptions(settings_.Options);
}

void ArchiveWriter::Compress(const CompressionChoice& choice) {
  if (!StreamCompressor::Available())
    throw std::runtime_error("this build of the tool cannot compress; use --store");
  compress_ = true;
  choice_ = choice;
}

void ArchiveWriter::CompressInBlocks(const std::vector<BlockPlan>& blocks, unsigned threads) {
  if (!BlockEncoder::Available())
    throw std::runtime_error("this build of the tool cannot compress; use --store");
  uint64_t records = 0;
  for (const BlockPlan& block : blocks) {
    if (block.RecordCount == 0) throw std::runtime_error("a block without files");
    records += block.RecordCount;
  }
  if (records != files_.size()) throw std::runtime_error("the blocks do not cover the files");
  compress_ = true;
  inBlocks_ = true;
  blocks_ = blocks;
  threads_ = threads ? threads : 1;
}

uint64_t ArchiveWriter::TotalSize(uint64_t stubSize) const {
  return stubSize + StreamSize() + ContentsSize() + TableSize() + area_.size() +
         PaddingSize(stubSize) + kTrailerSize;
}

uint64_t ArchiveWriter::TableSize() const {
  return inBlocks_ ? uint64_t{kBlockEntrySize} * blocks_.size() : 0;
}

uint64_t ArchiveWriter::PaddingSize(uint64_t stubSize) const {
  const uint64_t unpadded =
      stubSize + StreamSize() + ContentsSize() + TableSize() + area_.size() + kTrailerSize;
  return (kInstallerAlignment - unpadded % kInstallerAlignment) % kInstallerAlignment;
}

uint64_t ArchiveWriter::StreamSize() const {
  uint64_t size = 4 * 4;  // mask, two reserved words, flags
  size += StringSize(settings_.DefaultInstallDir) + StringSize(settings_.ProductName) +
          StringSize(settings_.DataKey) + 4 + StringSize(settings_.ProgramToRun) + 4;
  for (const std::string& name : directories_) size += StringSize(name);
  for (const PackFile& file : files_) size += StringSize(file.Name) + kFileEntrySize;
  return size;
}

uint64_t ArchiveWriter::ContentsSize() const {
  uint64_t size = 0;
  for (const PackFile& file : files_) size += file.Entry.DataSize;
  return size;
}

std::vector<unsigned char> ArchiveWriter::BuildStream() const {
  StreamBuilder stream(settings_.StreamMask, settings_.DataKey);
  stream.Word(settings_.StreamMask);
  stream.Word(0);
  stream.Word(0);
  stream.MaskedWord(settings_.StreamFlags);
  stream.PlainString(settings_.DefaultInstallDir);
  stream.PlainString(settings_.ProductName);
  stream.PlainString(settings_.DataKey);
  stream.MaskedWord(static_cast<uint32_t>(files_.size()));
  stream.EncryptedString(settings_.ProgramToRun);
  stream.MaskedWord(static_cast<uint32_t>(directories_.size()));
  for (const std::string& name : directories_) stream.EncryptedString(name);

  // Contents follow the stream in file order; an empty file has none. In a
  // compressed archive the offsets count in the decoded bytes of the file's
  // block (in version 1: of the one stream).
  uint64_t dataOffset = compress_ ? 0 : StreamSize();
  size_t block = 0, leftInBlock = inBlocks_ && !blocks_.empty() ? blocks_[0].RecordCount : 0;
  for (const PackFile& file : files_) {
    if (inBlocks_ && leftInBlock == 0) {
      leftInBlock = blocks_[++block].RecordCount;
      dataOffset = 0;
    }
    --leftInBlock;
    FileEntry entry = file.Entry;
    entry.DataOffset = static_cast<uint32_t>(dataOffset);
    dataOffset += entry.DataSize;
    stream.EncryptedString(file.Name);
    stream.EncryptedEntry(entry);
  }
  return stream.Bytes();
}

void ArchiveWriter::WriteContents(size_t index, PackContentSource& source,
                                  HashingOutput& output, std::vector<unsigned char>& window) const {
  const uint32_t size = files_[index].Entry.DataSize;
  if (size == 0) return;
  // One keystream across all windows of the file, fresh for every file.
  Rc4Stream rc4(settings_.DataKey.data(), static_cast<uint32_t>(settings_.DataKey.size()));
  if (!rc4.Ok()) throw std::runtime_error("cannot start RC4 encryption");
  for (uint64_t offset = 0; offset < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), size - offset));
    source.Read(index, offset, window.data(), n);
    if (!rc4.Process(window.data(), window.data(), n)) {
      throw std::runtime_error("RC4 encryption failed");
    }
    output.Write(window.data(), n);
    offset += n;
  }
}

uint64_t ArchiveWriter::WriteCompressed(PackContentSource& source, HashingOutput& output,
                                    uint32_t streamOffset, unsigned char* header) const {
  EncryptingOutput encrypted(output, settings_.DataKey);
  StreamCompressor compressor(choice_, ContentsSize(), encrypted);
  std::vector<unsigned char> window(kWindowSize);
  for (size_t i = 0; i < files_.size(); ++i) {
    const uint32_t size = files_[i].Entry.DataSize;
    for (uint64_t offset = 0; offset < size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), size - offset));
      source.Read(i, offset, window.data(), n);
      compressor.Write(window.data(), n);
      offset += n;
    }
  }
  compressor.Finish();
  if (streamOffset + compressor.Written() + kTrailerSize >= kArchiveSizeLimit)
    throw std::runtime_error("the installer would be 4 GiB or larger");
  const uint32_t coding = compressor.Properties() | (choice_.X86 ? uint32_t{kCodingX86} : 0u);
  StoreLE32(header + 4 * kCompressionMagicWord, kCompressionMagic);
  StoreLE32(header + 4 * kCompressionVersionWord, kCompressionVersion);
  StoreLE32(header + 4 * kCompressedOffsetWord, streamOffset);
  StoreLE32(header + 4 * kCompressedSizeWord, static_cast<uint32_t>(compressor.Written()));
  StoreLE32(header + 4 * kUncompressedSizeWord, static_cast<uint32_t>(ContentsSize()));
  StoreLE32(header + 4 * kCompressionCodingWord, coding);
  StoreLE32(header + 4 * kDictionarySizeWord, compressor.Dictionary());
  return compressor.Written();
}

uint64_t ArchiveWriter::WriteBlocks(PackContentSource& source, HashingOutput& output,
                                    uint32_t streamsOffset, unsigned char* header) const {
  std::vector<uint32_t> sizes;
  for (const PackFile& file : files_) sizes.push_back(file.Entry.DataSize);
  // The LZMA blocks go to the encoder's workers; stored ones are copied here.
  std::vector<BlockJob> jobs;
  std::vector<uint64_t> blockSizes;
  size_t first = 0;
  for (const BlockPlan& plan : blocks_) {
    uint64_t size = 0;
    for (size_t i = first; i < first + plan.RecordCount; ++i) size += sizes[i];
    if (!plan.Stored) {
      BlockJob job;
      job.FirstFile = first;
      job.FileCount = plan.RecordCount;
      job.Size = size;
      job.Choice = plan.Choice;
      job.Alternatives = plan.Alternatives;
      jobs.push_back(job);
    }
    blockSizes.push_back(size);
    first += plan.RecordCount;
  }
  BlockEncoder encoder(sizes, jobs, source, threads_);
  // One keystream from the first block's first byte to the last block's last.
  EncryptingOutput encrypted(output, settings_.DataKey);
  std::vector<unsigned char> table(TableSize());
  std::vector<unsigned char> window;
  uint64_t offset = streamsOffset;
  size_t job = 0;
  first = 0;
  for (size_t k = 0; k < blocks_.size(); ++k) {
    const BlockPlan& plan = blocks_[k];
    BlockInfo info;
    info.RecordCount = static_cast<uint32_t>(plan.RecordCount);
    info.UncompressedSize = static_cast<uint32_t>(blockSizes[k]);
    info.StreamOffset = static_cast<uint32_t>(offset);
    EncodedBlock coded;
    if (!plan.Stored) coded = encoder.Take(job++);
    // A block that LZMA would grow is stored instead.
    if (plan.Stored || coded.Bytes.size() >= blockSizes[k]) {
      window.resize(kWindowSize);
      for (size_t i = first; i < first + plan.RecordCount; ++i) {
        for (uint64_t done = 0; done < sizes[i];) {
          const size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), sizes[i] - done));
          encoder.Read(i, done, window.data(), n);
          encrypted.Write(window.data(), n);
          done += n;
        }
      }
      info.StreamSize = info.UncompressedSize;
      info.Coding = kCodingStored;
      info.Dictionary = 0;
    } else {
      encrypted.Write(coded.Bytes.data(), coded.Bytes.size());
      info.StreamSize = static_cast<uint32_t>(coded.Bytes.size());
      info.Coding = coded.Properties | (coded.X86 ? uint32_t{kCodingX86} : 0u) |
                    (coded.X64 ? uint32_t{kCodingX64} : 0u) |
                    (coded.X64Code ? uint32_t{kCodingX64Code} : 0u);
      info.Dictionary = coded.Dictionary;
    }
    offset += info.StreamSize;
    if (offset + table.size() + kTrailerSize >= kArchiveSizeLimit)
      throw std::runtime_error("the installer would be 4 GiB or larger");
    EncodeBlockEntry(info, &table[k * kBlockEntrySize]);
    first += plan.RecordCount;
  }
  output.Write(table.data(), table.size());
  StoreLE32(header + 4 * kCompressionMagicWord, kCompressionMagic);
  StoreLE32(header + 4 * kCompressionVersionWord, kBlocksVersion);
  StoreLE32(header + 4 * kBlockTableOffsetWord, static_cast<uint32_t>(offset));
  StoreLE32(header + 4 * kBlockCountWord, static_cast<uint32_t>(blocks_.size()));
  return offset - streamsOffset + table.size();
}

void ArchiveWriter::WriteSettingsArea(HashingOutput& output, uint64_t offset,
                                      unsigned char* header) const {
  if (offset + area_.size() + kTrailerSize >= kArchiveSizeLimit)
    throw std::runtime_error("the installer would be 4 GiB or larger");
  // A keystream of its own, from its first byte.
  EncryptingOutput encrypted(output, settings_.DataKey);
  encrypted.Write(area_.data(), area_.size());
  StoreLE32(header + 4 * kSettingsOffsetWord, static_cast<uint32_t>(offset));
  StoreLE32(header + 4 * kSettingsSizeWord, static_cast<uint32_t>(area_.size()));
}

void ArchiveWriter::Write(const std::vector<unsigned char>& stub, PackContentSource& source,
                          PackOutput& output) const {
  const bool tooLarge = compress_ ? ContentsSize() >= kArchiveSizeLimit
                                  : TotalSize(stub.size()) >= kArchiveSizeLimit;
  if (tooLarge) throw std::runtime_error("the installer would be 4 GiB or larger");
  const std::vector<unsigned char> stream = BuildStream();

  HashingOutput hashed(output);
  const std::vector<unsigned char> image = UnsignedImage(stub);
  hashed.Write(image.data(), image.size());
  hashed.Write(stream.data(), stream.size());
  unsigned char header[kTrailerHeaderSize] = {};  // reserved words stay zero
  StoreLE32(header + 4 * kPayloadOffsetWord, static_cast<uint32_t>(stub.size()));
  const uint32_t extension = (settings_.Utf8Names ? uint32_t{kExtensionUtf8Names} : 0u) |
                             (settings_.Options.empty() ? 0u : uint32_t{kExtensionSettings});
  if (extension != 0) {
    StoreLE32(header + 4 * kExtensionMagicWord, kExtensionMagic);
    StoreLE32(header + 4 * kExtensionFlagsWord, extension);
  }
  uint64_t payloadAreaSize = 0;
  if (inBlocks_) {
    const uint64_t written =
        WriteBlocks(source, hashed, static_cast<uint32_t>(stub.size() + stream.size()), header);
    payloadAreaSize = stream.size() + written;
  } else if (compress_) {
    const uint64_t compressed =
        WriteCompressed(source, hashed, static_cast<uint32_t>(stub.size() + stream.size()), header);
    payloadAreaSize = stream.size() + compressed;
  } else {
    std::vector<unsigned char> window(kWindowSize);
    for (size_t i = 0; i < files_.size(); ++i) WriteContents(i, source, hashed, window);
    payloadAreaSize = stream.size() + ContentsSize();
  }
  if (!settings_.Options.empty()) {
    WriteSettingsArea(hashed, stub.size() + payloadAreaSize, header);
    payloadAreaSize += area_.size();
  }
  // Zeros inside the payload area, after the contents, make the installer's
  // length a multiple of 8.
  const uint64_t unpadded = stub.size() + payloadAreaSize + kTrailerSize;
  const uint64_t padding = (kInstallerAlignment - unpadded % kInstallerAlignment) % kInstallerAlignment;
  const unsigned char zeros[kInstallerAlignment] = {};
  hashed.Write(zeros, static_cast<size_t>(padding));
  payloadAreaSize += padding;
  if (stub.size() + payloadAreaSize + kTrailerSize >= kArchiveSizeLimit)
    throw std::runtime_error("the installer would be 4 GiB or larger");
  StoreLE32(header + 4 * kPayloadAreaSizeWord, static_cast<uint32_t>(payloadAreaSize));
  hashed.Write(header, sizeof header);
  hashed.WriteDigest();
}
