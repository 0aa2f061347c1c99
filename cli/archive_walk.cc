// ArchiveWalk: digest, structure check, and the walk over every file record.
#include "cli/archive_walk.h"

#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "archive/archive_reader.h"
#include "cli/source_entry.h"
#include "cli/stub_manifest.h"
#include "cli/tool_error.h"
#include "crypto/crypto_streams.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"
#include "support/kv_string_list.h"

namespace {

const size_t kWindow = 1 << 20;

std::string ToStd(const KV_String& s) {
  return s.Length() > 0 ? std::string(s.Text(), static_cast<size_t>(s.Length())) : std::string();
}

// Reads the settings with a fresh reader; the cursor is left at the file table.
void ReadSettings(ArchiveReader& reader, ArchiveInfo& info, KV_String& dataKey) {
  KV_String installDir, productName, program;
  KV_StringList directories;
  reader.ReadHeader();
  reader.ReadSettings(installDir, productName, dataKey, program, directories);
  info.DefaultInstallDir = ToStd(installDir);
  info.ProductName = ToStd(productName);
  info.ProgramToRun = ToStd(program);
  info.DataKey = ToStd(dataKey);
  info.StreamFlags = reader.Settings().StreamFlags;
  info.FileCount = reader.Settings().FileCount;
  info.Compressed = reader.IsCompressed();
  info.Stream = reader.Compressed();
  info.Directories.clear();
  for (int32_t i = 0; i < directories.Count; ++i)
    info.Directories.push_back(ToStd(directories.At(i)));
}

}  // namespace

ArchiveWalk::ArchiveWalk(const std::string& path)
    : path_(path), size_(0), base_(nullptr), payloadOffset_(0), totalBytes_(0) {
  // Checked before opening: opening a FIFO would wait for a writer.
  if (StatEntry(path, true).Kind != EntryKind::kFile) throw ToolError(path, "not a regular file");
  file_ = ToolFile::Open(path, O_RDONLY);
  uint64_t size = file_.Size();
  if (size >= (1ull << 32)) throw ToolError(path, "archives of 4 GiB or more are refused");
  if (size < kTrailerSize) throw ToolError(path, "too short to be an installer");
  size_ = static_cast<uint32_t>(size);
  // Only the stream's table is read through the mapping; contents and the
  // digest go through pread windows, so untouched pages never become resident.
  map_.reset(new ReadOnlyMap(file_, size_));
  base_ = map_->Data();
}

void ArchiveWalk::Run(ArchiveVisitor& visitor) {
  CheckDigest();
  try {
    CheckStructure();
    VisitAll(visitor);
  } catch (const KV_Exception& e) {
    Rethrow(e);
  }
}

void ArchiveWalk::Rethrow(const KV_Exception& e) const {
  const char* text = e.MessageText();
  if (e.Code() == KV_ErrMemory) throw ToolError(path_, "out of memory");
  throw ToolError(path_, text != nullptr ? text
                                         : "malformed installer (error code " +
                                               std::to_string(e.Code()) + ")");
}

void ArchiveWalk::CheckDigest() const {
  Md5Stream md5;
  std::vector<unsigned char> window(kWindow);
  uint64_t hashed = size_ - kDigestSize;
  for (uint64_t offset = 0; offset < hashed; offset += kWindow) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, hashed - offset));
    file_.ReadAt(offset, window.data(), n);
    md5.Update(window.data(), n);
  }
  unsigned char computed[kDigestSize], stored[kDigestSize];
  file_.ReadAt(hashed, stored, kDigestSize);
  if (!md5.Ok() || !md5.Final(computed) || memcmp(computed, stored, kDigestSize) != 0)
    throw ToolError(path_, std::string(kIntegrityMessage) + " (digest mismatch)");
}

// Every record is read once before anything is reported, so that a bad
// record late in the table stops extract before it writes a byte.
void ArchiveWalk::CheckStructure() {
  ArchiveReader reader(base_, size_);
  KV_String dataKey;
  ReadSettings(reader, info_, dataKey);
  // ReadFileRecord checks each name and content range as it goes.
  KV_String name;
  FileEntry entry;
  uint32_t dirCount = static_cast<uint32_t>(info_.Directories.size());
  uint64_t totalBytes = 0;
  for (uint32_t i = 0; i < info_.FileCount; ++i) {
    reader.ReadFileRecord(dataKey, name, entry);
    totalBytes += entry.DataSize;
    if (entry.DirIndex != 0 && entry.DirIndex >= dirCount)
      throw ToolError(path_, std::string(kIntegrityMessage) + " (file " + std::to_string(i) +
                                 ": directory index out of range)");
  }
  payloadOffset_ = reader.PayloadOffset();
  totalBytes_ = totalBytes;
}

void ArchiveWalk::VisitAll(ArchiveVisitor& visitor) {
  ArchiveReader reader(base_, size_);
  KV_String dataKey;
  ReadSettings(reader, info_, dataKey);
  info_.TotalBytes = totalBytes_;
  // The stub's image lies before the payload.
  info_.ExecutionLevel = StubManifest(base_, static_cast<size_t>(payloadOffset_)).ExecutionLevel();
  visitor.OnSettings(info_);
  KV_String name;
  FileEntry entry;
  for (uint32_t i = 0; i < info_.FileCount; ++i) {
    reader.ReadFileRecord(dataKey, name, entry);
    visitor.OnFile(ToStd(name), entry);
  }
}

CompressedContents& ArchiveWalk::Contents() const {
  if (!contents_) {
    KV_String key(info_.DataKey.data(), static_cast<int32_t>(info_.DataKey.size()));
    contents_.reset(new CompressedContents(base_, info_.Stream, key));
  }
  return *contents_;
}

void ArchiveWalk::ReadContents(const FileEntry& entry, ContentSink& sink) const {
  if (entry.DataSize == 0) return;
  std::vector<unsigned char> window(std::min<size_t>(kWindow, entry.DataSize));
  if (info_.Compressed) {
    try {
      CompressedContents& contents = Contents();
      for (uint64_t done = 0; done < entry.DataSize; done += window.size()) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), entry.DataSize - done));
        contents.Read(window.data(), static_cast<uint32_t>(n));
        sink.Write(window.data(), n);
      }
    } catch (const KV_Exception& e) {
      Rethrow(e);
    }
    return;
  }
  Rc4Stream rc4(info_.DataKey.data(), static_cast<uint32_t>(info_.DataKey.size()));
  if (!rc4.Ok()) throw ToolError(path_, "cannot set up RC4");
  uint64_t start = payloadOffset_ + entry.DataOffset;
  for (uint64_t done = 0; done < entry.DataSize; done += window.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), entry.DataSize - done));
    file_.ReadAt(start + done, window.data(), n);
    if (!rc4.Process(window.data(), window.data(), n)) throw ToolError(path_, "RC4 failed");
    sink.Write(window.data(), n);
  }
}

void ArchiveWalk::FinishContents() const {
  if (!info_.Compressed) return;
  try {
    Contents().Finish();
  } catch (const KV_Exception& e) {
    Rethrow(e);
  }
}

void ArchiveWalk::CheckContents() const {
  if (!info_.Compressed) return;
  class Discard : public ContentSink {
    void Write(const unsigned char*, size_t) override {}
  } discard;
  FileEntry whole{};
  for (uint64_t done = 0; done < info_.Stream.UncompressedSize; done += kWindow) {
    whole.DataSize = static_cast<uint32_t>(
        std::min<uint64_t>(kWindow, info_.Stream.UncompressedSize - done));
    ReadContents(whole, discard);
  }
  FinishContents();
}
