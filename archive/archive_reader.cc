// ArchiveReader: the self-check, the trailer header and the payload stream,
// read from the installer's ByteSource through one bounds-checked cursor.
#include "archive/archive_reader.h"

#include <string.h>

#include "archive/self_check.h"
#include "crypto/crypto_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"
#include "support/kv_string_list.h"
#include "support/kv_wide_string.h"

// Smallest encodings: a string is its length word, a file record an empty
// name and its entry. Counts that the bytes left cannot hold are refused
// before any loop or allocation depends on them.
static const uint32_t kMinStringSize = 4;
static const uint32_t kMinRecordSize = 4 + kFileEntrySize;

[[noreturn]] static void Corrupt() { RaiseMessage(kIntegrityMessage); }

ArchiveReader::ArchiveReader() : source_(0), names_(&Latin1Names()) { Reset(0); }

ArchiveReader::ArchiveReader(ByteSource& source) : source_(&source), names_(&Latin1Names()) {
  Reset(source.Size());
}

ArchiveReader::ArchiveReader(ByteSource& source, uint32_t size)
    : source_(&source), names_(&Latin1Names()) {
  Reset(size < source.Size() ? size : source.Size());
}

void ArchiveReader::Attach(ByteSource& source) {
  source_ = &source;
  Reset(source.Size());
}

void ArchiveReader::Reset(uint32_t size) {
  size_ = size;
  memset(header_, 0, sizeof header_);
  memset(&settings_, 0, sizeof settings_);
  cursor_ = StreamCursor();
  compressed_ = false;
  utf8_ = false;
  hasSettings_ = false;
  settingsOffset_ = settingsSize_ = 0;
  memset(&stream_, 0, sizeof stream_);
  blockRecords_ = 0;
  memset(&tiling_, 0, sizeof tiling_);
  nameProblem_ = 0;
}

void ArchiveReader::CheckDigest() {
  if (!DigestMatches(TakeLayout())) Corrupt();
}

ImageLayout ArchiveReader::TakeLayout() {
  if (!source_) Corrupt();
  const ImageLayout layout = SelfCheck::Layout(*source_, size_);
  // A certificate table is not part of the archive: the file ends before it.
  size_ = layout.LogicalEnd;
  return layout;
}

bool ArchiveReader::DigestMatches(const ImageLayout& layout) const {
  return source_ && SelfCheck::DigestMatches(*source_, layout);
}

void ArchiveReader::ReadHeader() {
  if (size_ < kTrailerSize) Corrupt();
  const unsigned char* header = source_->Window(TrailerStart(), kTrailerHeaderSize);
  if (!header) Corrupt();
  for (uint32_t i = 0; i < kTrailerHeaderWords; ++i) header_[i] = LoadLE32(header + 4 * i);
  // The stream lies in the payload area, before the trailer.
  const uint32_t offset = PayloadOffset();
  if (offset > TrailerStart()) Corrupt();
  cursor_ = StreamCursor(*source_, offset, TrailerStart());
  compressed_ = false;
  memset(&stream_, 0, sizeof stream_);
  ReadExtension();
  if (header_[kCompressionMagicWord] == kCompressionMagic) ReadCompression();
}

void ArchiveReader::ReadExtension() {
  utf8_ = false;
  hasSettings_ = false;
  settingsOffset_ = settingsSize_ = 0;
  if (header_[kExtensionMagicWord] != kExtensionMagic) return;
  const uint32_t flags = header_[kExtensionFlagsWord];
  // A flag this reader does not know changes how the archive is read.
  if ((flags & ~static_cast<uint32_t>(kKnownExtensionFlags)) != 0) Corrupt();
  utf8_ = (flags & kExtensionUtf8Names) != 0;
  if ((flags & kExtensionSettings) == 0) return;
  // The settings area lies in the payload area, before the trailer.
  settingsOffset_ = header_[kSettingsOffsetWord];
  settingsSize_ = header_[kSettingsSizeWord];
  if (settingsSize_ > kMaxSettingsSize || settingsOffset_ < PayloadOffset() ||
      static_cast<uint64_t>(settingsOffset_) + settingsSize_ > TrailerStart())
    Corrupt();
  hasSettings_ = true;
}

void ArchiveReader::ReadInstallOptions(const KV_String& dataKey, InstallOptions& options) const {
  if (!hasSettings_ || settingsSize_ == 0) return;
  KV_String area;
  char* bytes = area.PrepareBuffer(static_cast<int32_t>(settingsSize_));
  if (!source_->ReadAside(settingsOffset_, bytes, settingsSize_)) Corrupt();
  if (Rc4Decrypt(dataKey.Text(), static_cast<uint32_t>(dataKey.Length()), bytes, settingsSize_,
                 bytes) != 1)
    Corrupt();
  nameProblem_ = ParseInstallOptions(reinterpret_cast<const unsigned char*>(bytes),
                                     settingsSize_, options);
  if (nameProblem_) Corrupt();
}

void ArchiveReader::ReadCompression() {
  stream_.Version = header_[kCompressionVersionWord];
  if (stream_.Version == kBlocksVersion) {
    ReadBlockTable();
    compressed_ = true;
    return;
  }
  const uint32_t coding = header_[kCompressionCodingWord];
  stream_.Offset = header_[kCompressedOffsetWord];
  stream_.Size = header_[kCompressedSizeWord];
  stream_.UncompressedSize = header_[kUncompressedSizeWord];
  stream_.Dictionary = header_[kDictionarySizeWord];
  stream_.Properties = static_cast<unsigned char>(coding & kCodingPropertiesMask);
  stream_.X86 = (coding & kCodingX86) != 0;
  if (header_[kCompressionVersionWord] != kCompressionVersion) Corrupt();
  if ((coding & ~(kCodingPropertiesMask | kCodingX86)) != 0) Corrupt();
  if (stream_.Properties >= 9 * 5 * 5) Corrupt();
  if (stream_.Dictionary > kMaxDictionarySize) Corrupt();
  if (stream_.Size < kMinCompressedSize) Corrupt();
  // The stream lies in the payload area, before the trailer.
  if (stream_.Offset < PayloadOffset()) Corrupt();
  if (static_cast<uint64_t>(stream_.Offset) + stream_.Size > TrailerStart()) Corrupt();
  compressed_ = true;
}

// Every entry is checked here, once, so that the records' tiling (Tile)
// and the decoder can take the table as it stands.
void ArchiveReader::ReadBlockTable() {
  stream_.BlockTable = header_[kBlockTableOffsetWord];
  stream_.BlockCount = header_[kBlockCountWord];
  const uint64_t table = stream_.BlockTable;
  if (table < PayloadOffset()) Corrupt();
  if (table + static_cast<uint64_t>(stream_.BlockCount) * kBlockEntrySize > TrailerStart())
    Corrupt();
  uint64_t records = 0;
  uint64_t next = 0;  // where the next block's stream must start
  for (uint32_t k = 0; k < stream_.BlockCount; ++k) {
    BlockInfo block;
    if (!StreamBlock(*source_, stream_, k, block)) Corrupt();
    if (!IsDecodableBlock(block) || block.RecordCount == 0) Corrupt();
    if (k == 0 ? block.StreamOffset < PayloadOffset() : block.StreamOffset != next) Corrupt();
    next = static_cast<uint64_t>(block.StreamOffset) + block.StreamSize;
    records += block.RecordCount;
  }
  // The streams follow each other up to the table: no gap, no overlap.
  if (stream_.BlockCount > 0 && next != table) Corrupt();
  blockRecords_ = records;
}

void ArchiveReader::ReadSettings(KV_String& defaultInstallDir, KV_String& productName,
                                 KV_String& dataKey, KV_String& programToRun,
                                 KV_StringList& directories) {
  settings_.StreamMask = cursor_.ReadWord();
  cursor_.SetMask(settings_.StreamMask);
  cursor_.Skip(8);  // two reserved words
  settings_.StreamFlags = cursor_.ReadMaskedWord() & kFlagTemporary;
  cursor_.ReadMaskedString(defaultInstallDir, 0);
  cursor_.ReadMaskedString(productName, 0);
  // UTF-8 text must be valid; code-page text is whatever its bytes say.
  if (utf8_ && !(IsText(defaultInstallDir) && IsText(productName))) Corrupt();
  cursor_.ReadMaskedString(dataKey, 0);
  // Any other key would leave every decrypted byte unset.
  if (!IsDataKeyLength(static_cast<uint32_t>(dataKey.Length()))) Corrupt();
  settings_.FileCount = cursor_.ReadMaskedWord();
  cursor_.ReadMaskedString(programToRun, &dataKey);
  if (programToRun == "NONE") programToRun.Clear();
  // The stub starts root + program: it must name a plain path below the root.
  if (programToRun.Length() > 0) RequireName(programToRun, kNamePath, 0);
  settings_.DirCount = cursor_.ReadMaskedWord();
  if (settings_.DirCount > cursor_.Remaining() / kMinStringSize) Corrupt();

  KV_String name;
  for (uint32_t i = 0; i < settings_.DirCount; ++i) {
    cursor_.ReadMaskedString(name, &dataKey);
    // Entry 0 is the extraction root itself, stored as the empty name.
    const bool rootEntry = i == 0 && name.Length() == 0;
    if (!rootEntry) RequireName(name, kNamePath, 0);
    directories.AddCopy(name.Text());
  }
  if (settings_.FileCount > cursor_.Remaining() / kMinRecordSize) Corrupt();
  memset(&tiling_, 0, sizeof tiling_);
  if (!compressed_) return;
  if (stream_.Version == kBlocksVersion) {
    // Every record lies in exactly one block.
    if (blockRecords_ != settings_.FileCount) Corrupt();
  } else {
    // Version 1: one block of every record.
    if (settings_.FileCount == 0 && stream_.UncompressedSize != 0) Corrupt();
    tiling_.NextBlock = 1;
    tiling_.RecordsLeft = settings_.FileCount;
    tiling_.Size = stream_.UncompressedSize;
  }
}

// A compressed archive's record: its contents follow the previous record's
// in the current block, in table order, which is how the stub reads them;
// the block's last record ends it exactly. A block starts when the one
// before has no records left.
void ArchiveReader::Tile(Tiling& tiling, const FileEntry& entry) const {
  if (tiling.RecordsLeft == 0) {
    BlockInfo block;
    if (tiling.NextBlock >= stream_.BlockCount) Corrupt();
    if (!StreamBlock(*source_, stream_, tiling.NextBlock++, block)) Corrupt();
    tiling.RecordsLeft = block.RecordCount;
    tiling.Size = block.UncompressedSize;
    tiling.Offset = 0;
  }
  if (entry.DataOffset != tiling.Offset) Corrupt();
  tiling.Offset += entry.DataSize;
  if (tiling.Offset > tiling.Size) Corrupt();
  if (--tiling.RecordsLeft == 0 && tiling.Offset != tiling.Size) Corrupt();
}

bool ArchiveReader::IsText(const KV_String& text) const {
  KV_WideString form;
  return text.Length() == 0 ||
         Names().Decode(text.Text(), text.Length(), form.PrepareBuffer(text.Length())) >= 0;
}

bool ArchiveReader::NameForm(const KV_String& stored, NameKind kind, KV_WideString& form) const {
  nameProblem_ = JudgeStoredName(Names(), stored.Text(), stored.Length(), kind, form);
  return nameProblem_ == 0;
}

void ArchiveReader::RequireName(const KV_String& stored, NameKind kind,
                                KV_WideString* form) const {
  KV_WideString scratch;
  if (!NameForm(stored, kind, form ? *form : scratch)) Corrupt();
}

void ArchiveReader::ReadRecord(StreamCursor& cursor, const KV_String& dataKey,
                               KV_String& name, FileEntry& entry, Tiling& tiling,
                               KV_WideString* nameForm) const {
  cursor.ReadMaskedString(name, &dataKey);
  RequireName(name, kNameComponent, nameForm);

  unsigned char bytes[kFileEntrySize];
  cursor.ReadStreamBytes(bytes, kFileEntrySize, 0);
  // The entry key is the mask's four bytes as they stand in the stream.
  unsigned char maskKey[4];
  StoreLE32(maskKey, settings_.StreamMask);
  if (Rc4Decrypt(maskKey, sizeof maskKey, bytes, kFileEntrySize, bytes) != 1) Corrupt();
  DecodeFileEntry(bytes, entry);

  if (compressed_) {
    Tile(tiling, entry);
    return;
  }
  const uint64_t end = FileDataOffset(entry) + entry.DataSize;
  if (end > TrailerStart()) Corrupt();
}

uint64_t ArchiveReader::ValidateFileTable(const KV_String& dataKey,
                                          FileTableVisitor* visitor) const {
  StreamCursor cursor = cursor_;
  KV_String name;
  FileEntry entry;
  Tiling tiling = tiling_;
  uint64_t total = 0;
  for (uint32_t i = 0; i < settings_.FileCount; ++i) {
    ReadRecord(cursor, dataKey, name, entry, tiling, 0);
    if (visitor) visitor->Visit(name, entry);
    total += entry.DataSize;
  }
  return total;
}

void ArchiveReader::ReadFileRecord(const KV_String& dataKey, KV_String& name,
                                   FileEntry& entry, KV_WideString* nameForm) {
  ReadRecord(cursor_, dataKey, name, entry, tiling_, nameForm);
}

uint64_t ArchiveReader::FileDataOffset(const FileEntry& entry) const {
  return static_cast<uint64_t>(PayloadOffset()) + entry.DataOffset;
}
