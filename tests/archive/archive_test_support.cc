// Helpers of the archive tests; see archive_test_support.h.
#include "tests/archive/archive_test_support.h"

#include <string.h>

#include <memory>
#include <stdexcept>

#include "archive/archive_reader.h"
#include "archive/compressed_contents.h"
#include "crypto/crypto_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"
#include "support/kv_string_list.h"

namespace {

void PutWord(Bytes& out, uint32_t value) {
  unsigned char bytes[4];
  StoreLE32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

std::string ToStd(const KV_String& s) { return s.Length() ? std::string(s.Text(), s.Length()) : ""; }

}  // namespace

std::string Rc4(const std::string& key, const std::string& data) {
  std::string out(data.size(), '\0');
  if (data.empty()) return out;
  if (Rc4Decrypt(key.data(), static_cast<uint32_t>(key.size()), data.data(),
                 static_cast<uint32_t>(data.size()), &out[0]) != 1) {
    throw std::runtime_error("RC4 refused the key");
  }
  return out;
}

BuiltArchive BuildRaw(const RawArchive& a) {
  BuiltArchive built;
  Bytes& f = built.File;
  PutText(f, a.Stub);
  built.PayloadOffset = f.size();
  const uint32_t m = a.Mask;
  PutWord(f, m);
  PutWord(f, 0);
  PutWord(f, 0);
  PutWord(f, a.Flags ^ m);
  built.InstallDirWord = f.size();
  PutWord(f, uint32_t(a.InstallDir.size()) ^ m);
  PutText(f, a.InstallDir);
  PutWord(f, uint32_t(a.Product.size()) ^ m);
  PutText(f, a.Product);
  built.KeyWord = f.size();
  PutWord(f, uint32_t(a.Key.size()) ^ m);
  PutText(f, a.Key);
  built.FileCountWord = f.size();
  PutWord(f, uint32_t(a.Files.size()) ^ m);
  built.ProgramWord = f.size();
  PutWord(f, uint32_t(a.Program.size()) ^ m);
  PutText(f, a.Key.empty() || a.Key.size() > 256 ? a.Program : Rc4(a.Key, a.Program));
  built.DirCountWord = f.size();
  PutWord(f, uint32_t(a.Dirs.size()) ^ m);
  // With a key RC4 cannot take, names are stored in clear: the reader must
  // refuse the key before it decrypts anything.
  const bool usableKey = !a.Key.empty() && a.Key.size() <= 256;
  for (const std::string& dir : a.Dirs) {
    PutWord(f, uint32_t(dir.size()) ^ m);
    PutText(f, usableKey ? Rc4(a.Key, dir) : dir);
  }

  size_t tableSize = 0;
  for (const RawFile& file : a.Files) tableSize += 4 + file.Name.size() + kFileEntrySize;
  uint32_t dataOffset = uint32_t(f.size() - built.PayloadOffset + tableSize);
  const std::string maskKey(reinterpret_cast<const char*>(f.data() + built.PayloadOffset), 4);
  for (const RawFile& file : a.Files) {
    built.NameWords.push_back(f.size());
    PutWord(f, uint32_t(file.Name.size()) ^ m);
    PutText(f, usableKey ? Rc4(a.Key, file.Name) : file.Name);
    FileEntry entry = file.Entry;
    if (!file.KeepEntry) {
      entry.DataSize = uint32_t(file.Contents.size());
      entry.DataOffset = dataOffset;
      dataOffset += entry.DataSize;
    }
    unsigned char plain[kFileEntrySize];
    EncodeFileEntry(entry, plain);
    built.Entries.push_back(f.size());
    PutText(f, Rc4(maskKey, std::string(reinterpret_cast<char*>(plain), kFileEntrySize)));
  }
  for (const RawFile& file : a.Files) {
    PutText(f, usableKey ? Rc4(a.Key, file.Contents) : file.Contents);
  }

  const size_t areaSize = f.size() - built.PayloadOffset;
  built.HeaderAt = f.size();
  for (uint32_t i = 0; i < kTrailerHeaderWords; ++i) {
    PutWord(f, i == kPayloadAreaSizeWord ? uint32_t(areaSize)
               : i == kPayloadOffsetWord ? uint32_t(built.PayloadOffset)
                                         : 0);
  }
  f.resize(f.size() + kDigestSize);
  FixDigest(f);
  return built;
}

void FixDigest(Bytes& file) {
  if (file.size() < kDigestSize) return;
  const uint32_t n = uint32_t(file.size() - kDigestSize);
  if (Md5Digest(file.data(), n, file.data() + n) != 1) throw std::runtime_error("MD5 failed");
}

void PatchWord(Bytes& file, size_t offset, uint32_t value) {
  StoreLE32(file.data() + offset, value);
  FixDigest(file);
}

void MemorySource::Read(size_t index, uint64_t offset, void* buffer, size_t n) {
  const std::string& contents = contents_.at(index);
  if (offset > contents.size() || n > contents.size() - offset) {
    throw std::runtime_error("read past the end of a source file");
  }
  memcpy(buffer, contents.data() + offset, n);
  if (n > largest_) largest_ = n;
}

void MemoryOutput::Write(const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  Written.insert(Written.end(), p, p + n);
}

namespace {

Bytes Write(const PackSettings& settings, const std::vector<std::string>& dirs,
            const std::vector<SourceFile>& files, const std::string& stub,
            const CompressionChoice* compression, const std::vector<BlockPlan>* blocks,
            unsigned threads) {
  std::vector<PackFile> packFiles;
  std::vector<std::string> contents;
  for (const SourceFile& file : files) {
    PackFile packFile;
    packFile.Name = file.Name;
    packFile.Entry = file.Entry;
    packFile.Entry.DataSize = uint32_t(file.Contents.size());
    packFiles.push_back(packFile);
    contents.push_back(file.Contents);
  }
  ArchiveWriter writer(settings, dirs, packFiles);
  if (compression) writer.Compress(*compression);
  if (blocks) writer.CompressInBlocks(*blocks, threads);
  MemorySource source(contents);
  MemoryOutput output;
  writer.Write(Bytes(stub.begin(), stub.end()), source, output);
  if (!compression && !blocks && output.Written.size() != writer.TotalSize(stub.size())) {
    throw std::runtime_error("TotalSize differs from the bytes written");
  }
  return output.Written;
}

}  // namespace

Bytes WriteArchive(const PackSettings& settings, const std::vector<std::string>& dirs,
                   const std::vector<SourceFile>& files, const std::string& stub,
                   const CompressionChoice* compression) {
  return Write(settings, dirs, files, stub, compression, nullptr, 1);
}

Bytes WriteBlockArchive(const PackSettings& settings, const std::vector<std::string>& dirs,
                        const std::vector<SourceFile>& files, const std::string& stub,
                        const std::vector<BlockPlan>& blocks, unsigned threads) {
  return Write(settings, dirs, files, stub, nullptr, &blocks, threads);
}

namespace {

// What ValidateFileTable shows a visitor: every record, in table order.
struct SeenRecords : FileTableVisitor {
  void Visit(const KV_String& name, const FileEntry& entry) override {
    Names.push_back(ToStd(name));
    Entries.push_back(entry);
  }
  std::vector<std::string> Names;
  std::vector<FileEntry> Entries;
};

}  // namespace

ReadResult ReadAll(const Bytes& file) {
  ReadResult result;
  const uint32_t size = uint32_t(file.size());
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
  if (size) memcpy(copy.get(), file.data(), size);
  MemoryBytes bytes(copy.get(), size);
  ArchiveReader reader(bytes);
  KV_String installDir, product, key, program, name;
  KV_StringList dirs;
  try {
    result.FailedAt = ReadStage::Digest;
    reader.CheckDigest();
    result.FailedAt = ReadStage::Header;
    reader.ReadHeader();
    result.FailedAt = ReadStage::Settings;
    reader.ReadSettings(installDir, product, key, program, dirs);
    result.FailedAt = ReadStage::FileTable;
    SeenRecords seen;
    result.TableBytes = reader.ValidateFileTable(key, &seen);
    result.FailedAt = ReadStage::Records;
    result.Compressed = reader.IsCompressed();
    std::unique_ptr<CompressedContents> decoded;
    if (result.Compressed)
      decoded.reset(new CompressedContents(bytes, reader.Compressed(), key));
    for (uint32_t i = 0; i < reader.Settings().FileCount; ++i) {
      FileEntry entry;
      reader.ReadFileRecord(key, name, entry);
      result.Names.push_back(ToStd(name));
      result.Entries.push_back(entry);
      if (decoded) {
        std::string contents(entry.DataSize, '\0');
        if (entry.DataSize) decoded->Read(&contents[0], entry.DataSize);
        result.Contents.push_back(contents);
      } else {
        std::string contents(entry.DataSize, '\0');
        if (entry.DataSize &&
            !bytes.ReadAside(uint32_t(reader.FileDataOffset(entry)), &contents[0], entry.DataSize))
          throw std::runtime_error("a validated entry's contents could not be read");
        result.Contents.push_back(Rc4(ToStd(key), contents));
      }
    }
    if (decoded) decoded->Finish();
    // The visitor saw exactly the records that were then read one by one.
    bool same = seen.Names == result.Names && seen.Entries.size() == result.Entries.size();
    for (size_t i = 0; same && i < seen.Entries.size(); ++i)
      same = SameEntry(seen.Entries[i], result.Entries[i]);
    if (!same) throw std::runtime_error("the table's visitor saw other records than were read");
    result.FailedAt = ReadStage::Done;
  } catch (const KV_Exception& e) {
    result.Message = e.MessageText() ? e.MessageText() : "";
  }
  result.Mask = reader.Settings().StreamMask;
  result.Flags = reader.Settings().StreamFlags;
  result.InstallDir = ToStd(installDir);
  result.Product = ToStd(product);
  result.Key = ToStd(key);
  result.Program = ToStd(program);
  for (int32_t i = 0; i < dirs.Count; ++i) result.Dirs.push_back(ToStd(dirs.At(i)));
  return result;
}

bool SameEntry(const FileEntry& a, const FileEntry& b) { return memcmp(&a, &b, sizeof a) == 0; }
