// ArchiveWalk: digest, structure check, and the walk over every file record.
#include "cli/archive_walk.h"

#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/self_check.h"
#include "cli/platform/code_page.h"
#include "cli/platform/secure_random.h"
#include "cli/platform/source_entry.h"
#include "cli/tool_error.h"
#include "cli/windows_name.h"
#include "crypto/crypto_streams.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"
#include "support/kv_string_list.h"
#include "support/kv_wide_string.h"

namespace {

const size_t kWindow = 1 << 20;
// The stub's image is searched for its manifest, icon and version up to this
// size: pack's stubs are well below it, and a file claiming gigabytes of
// image is not read into memory.
const uint32_t kImageSearchLimit = 16u << 20;

std::string ToStd(const KV_String& s) {
  return s.Length() > 0 ? std::string(s.Text(), static_cast<size_t>(s.Length())) : std::string();
}

std::u16string ToStd(const KV_WideString& s) {
  return s.Length() > 0 ? std::u16string(s.Units(), static_cast<size_t>(s.Length()))
                        : std::u16string();
}

// The settings area decoded (refused, with the reason in the reader's
// NameProblem, when malformed); defaults without one.
ArchiveOptions ReadOptions(const ArchiveReader& reader, const KV_String& dataKey) {
  ArchiveOptions out;
  out.Present = reader.HasSettingsArea();
  InstallOptions options;
  reader.ReadInstallOptions(dataKey, options);
  out.RunArguments = ToStd(options.RunArguments);
  out.RunDirectory = options.RunDirectory;
  out.RunWhenSilent = options.RunWhenSilent;
  out.Uninstaller = ToStd(options.Uninstaller);
  out.ProductId = ToStd(options.ProductId);
  out.ProductVersion = ToStd(options.ProductVersion);
  out.Publisher = ToStd(options.Publisher);
  for (int32_t i = 0; i < options.ShortcutNames.Count; ++i)
    out.Shortcuts.emplace_back(options.ShortcutNames.TextAt(i), options.ShortcutTargets.TextAt(i));
  out.Scope = options.Scope;
  return out;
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
  info.NamesAreUtf8 = reader.NamesAreUtf8();
  KV_WideString programForm;
  if (program.Length() > 0 && !reader.NameForm(program, kNamePath, programForm))
    KV_Raise(KV_Exception(kIntegrityMessage));
  info.ProgramForm = ToStd(programForm);
  info.StreamFlags = reader.Settings().StreamFlags;
  info.FileCount = reader.Settings().FileCount;
  info.Options = ReadOptions(reader, dataKey);
  info.Compressed = reader.IsCompressed();
  info.Stream = reader.Compressed();
  info.Blocks.clear();
  info.PackedBytes = info.UnpackedBytes = 0;
  if (info.Compressed) {
    const uint32_t count = info.Stream.Version == kBlocksVersion ? info.Stream.BlockCount : 1;
    for (uint32_t k = 0; k < count; ++k) {
      BlockInfo block;
      if (!StreamBlock(reader.Source(), info.Stream, k, block))
        KV_Raise(KV_Exception(kIntegrityMessage));
      if (info.Stream.Version != kBlocksVersion) block.RecordCount = info.FileCount;
      info.Blocks.push_back(block);
      info.PackedBytes += block.StreamSize;
      info.UnpackedBytes += block.UncompressedSize;
    }
  }
  info.Directories.clear();
  info.DirectoryForms.clear();
  KV_WideString form;
  for (int32_t i = 0; i < directories.Count; ++i) {
    const KV_String& name = directories.At(i);
    info.Directories.push_back(ToStd(name));
    // The reader has judged every name but the root's empty one.
    form.Clear();
    if (name.Length() > 0 && !reader.NameForm(name, kNamePath, form))
      KV_Raise(KV_Exception(kIntegrityMessage));
    info.DirectoryForms.push_back(ToStd(form));
  }
}

}  // namespace

ArchiveWalk::ArchiveWalk(const std::string& path, const NameDecoder& names)
    : path_(path), names_(names), size_(0), logicalSize_(0), payloadOffset_(0) {
  // Checked before opening: opening a FIFO would wait for a writer.
  if (StatEntry(path, true).Kind != EntryKind::kFile) throw ToolError(path, "not a regular file");
  file_ = ToolFile::Open(path, O_RDONLY);
  uint64_t size = file_.Size();
  if (size >= kArchiveSizeLimit) throw ToolError(path, "archives of 4 GiB or more are refused");
  if (size < kTrailerSize) throw ToolError(path, "too short to be an installer");
  size_ = static_cast<uint32_t>(size);
  unsigned char key[8];
  FillSecureRandom(key, sizeof key);
  uint64_t fingerprintKey = 0;
  for (unsigned char byte : key) fingerprintKey = fingerprintKey << 8 | byte;
  source_.reset(new InstallerSource(file_, size_, fingerprintKey));
}

// The reader's KV_Exception reaches main, the one place that turns errors
// into messages.
void ArchiveWalk::Run(ArchiveVisitor& visitor) {
  CheckDigest();
  ReadRecords();
  FindProgram();
  visitor.OnSettings(info_);
  for (const ArchiveRecord& record : records_) visitor.OnFile(record);
}

void ArchiveWalk::Rethrow(const KV_Exception& e) const {
  const char* text = e.MessageText();
  if (e.Code() == KV_ErrMemory) throw ToolError(path_, "out of memory");
  throw ToolError(path_, text != nullptr ? text
                                         : "malformed installer (error code " +
                                               std::to_string(e.Code()) + ")");
}

// The digest pass reads every block up to the logical end: from here on the
// source holds each block to what was hashed.
void ArchiveWalk::CheckDigest() {
  const ImageLayout layout = SelfCheck::Layout(*source_, size_);
  if (!SelfCheck::DigestMatches(*source_, layout)) {
    std::string detail = " (digest mismatch)";
    if (layout.SecurityEntrySet && layout.CertificateSize == 0)
      detail = " (digest mismatch; the Security entry describes no well-formed certificate "
               "table at the end of the file)";
    throw ToolError(path_, std::string(kIntegrityMessage) + detail);
  }
  // From here on the archive ends where a certificate table starts.
  logicalSize_ = layout.LogicalEnd;
  info_.CertificateOffset = layout.CertificateSize != 0 ? layout.LogicalEnd : 0;
  info_.CertificateSize = layout.CertificateSize;
}

// Every record is read and checked once, before anything is reported, so
// that a bad record late in the table stops extract before it writes a byte;
// the visitors get these very records, never a second reading of the file.
// A name the rule refuses is reported with the rule's reason.
void ArchiveWalk::ReadRecords() {
  ArchiveReader reader(*source_, logicalSize_);
  reader.SetNameDecoder(names_);
  try {
    ReadRecords(reader);
  } catch (const KV_Exception&) {
    if (reader.NameProblem() == nullptr) throw;
    throw ToolError(path_, std::string(kIntegrityMessage) + " (" + reader.NameProblem() + ")");
  }
  payloadOffset_ = reader.PayloadOffset();
  // The stub's image lies before the payload.
  std::vector<unsigned char> image(std::min<uint64_t>(payloadOffset_, kImageSearchLimit));
  if (!image.empty() && !source_->Read(0, image.data(), static_cast<uint32_t>(image.size())))
    throw ToolError(path_, kIntegrityMessage);
  info_.Appearance = DescribeStub(image.data(), image.size());
  info_.ExecutionLevel = info_.Appearance.ExecutionLevel;
}

void ArchiveWalk::ReadRecords(ArchiveReader& reader) {
  KV_String dataKey;
  ReadSettings(reader, info_, dataKey);
  // ReadFileRecord checks each name and content range as it goes.
  KV_String name;
  KV_WideString form;
  FileEntry entry;
  const size_t dirCount = info_.Directories.size();
  records_.clear();
  records_.reserve(info_.FileCount);
  info_.TotalBytes = 0;
  for (uint32_t i = 0; i < info_.FileCount; ++i) {
    reader.ReadFileRecord(dataKey, name, entry, &form);
    if (entry.DirIndex != 0 && entry.DirIndex >= dirCount)
      throw ToolError(path_, std::string(kIntegrityMessage) + " (file " + std::to_string(i) +
                                 ": directory index out of range)");
    info_.TotalBytes += entry.DataSize;
    records_.push_back(
        ArchiveRecord{entry.DirIndex == 0 ? std::string() : info_.Directories[entry.DirIndex],
                      ToStd(name), ToStd(form), entry});
  }
}

// The stub starts root + program; the reader has checked that it stays
// inside the root, but not that it names one of the files written there.
// Names compare as NTFS compares them, '/' read as '\\'.
void ArchiveWalk::FindProgram() {
  info_.ProgramInArchive = true;
  if (info_.ProgramToRun.empty()) return;
  auto key = [](std::u16string path) {
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return UpcaseName(path);
  };
  const std::u16string wanted = key(info_.ProgramForm);
  for (const ArchiveRecord& record : records_) {
    const std::u16string& dir = info_.DirectoryForms[record.Entry.DirIndex];
    if (key(dir.empty() ? record.NameForm : dir + u"\\" + record.NameForm) == wanted) return;
  }
  info_.ProgramInArchive = false;
}

void ArchiveWalk::WarnAboutMissingProgram() const {
  std::string shown;
  if (!info_.ProgramInArchive && HostText(info_.ProgramForm, shown))
    Warn(path_, "the program to run, '" + shown + "', names no file of the archive");
}

CompressedContents& ArchiveWalk::Contents() const {
  if (!contents_) {
    KV_String key(info_.DataKey.data(), static_cast<int32_t>(info_.DataKey.size()));
    contents_.reset(new CompressedContents(*source_, info_.Stream, key));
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
    // A validated entry lies inside the file, so its offsets fit 32 bits.
    if (!source_->ReadAside(static_cast<uint32_t>(start + done), window.data(),
                            static_cast<uint32_t>(n)))
      throw ToolError(path_, kIntegrityMessage);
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
  for (uint64_t done = 0; done < info_.UnpackedBytes; done += kWindow) {
    whole.DataSize = static_cast<uint32_t>(std::min<uint64_t>(kWindow, info_.UnpackedBytes - done));
    ReadContents(whole, discard);
  }
  FinishContents();
}
