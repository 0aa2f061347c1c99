// ArchiveReader: the one reader of the installer format, used by the stub on
// its own file and by the tool. It reads through a ByteSource and never
// outside the file: every malformed file is refused with
// KV_Exception(kIntegrityMessage).
#ifndef QLM_ARCHIVE_ARCHIVE_READER_H
#define QLM_ARCHIVE_ARCHIVE_READER_H

#include <stdint.h>

#include "archive/archive_format.h"
#include "archive/byte_source.h"
#include "archive/install_options.h"
#include "archive/name_rule.h"
#include "archive/self_check.h"
#include "archive/stream_cursor.h"

class KV_String;
class KV_StringList;
class KV_WideString;

// What the payload stream holds before the file table.
struct ArchiveSettings {
  uint32_t StreamMask;
  uint32_t StreamFlags;  // bit 0 only (kFlagTemporary); other bits are dropped
  uint32_t FileCount;
  uint32_t DirCount;
};

// Sees each record of the file table as ValidateFileTable checks it.
class FileTableVisitor {
 public:
  // name: as stored (the archive's encoding), checked as one component.
  virtual void Visit(const KV_String& name, const FileEntry& entry) = 0;

 protected:
  ~FileTableVisitor() = default;
};

// Call in this order: CheckDigest (optional for callers that trust the
// bytes), ReadHeader, ReadSettings, ValidateFileTable, then ReadFileRecord
// once per file. The payload stream and every file's contents must lie in
// the file before the 100-byte trailer. Every name (the program, the
// directories, the files) is decoded to UTF-16 with the name decoder and
// judged by the name rule (archive/name_rule.h) in that form.
class ArchiveReader {
 public:
  ArchiveReader();  // over no file: every read throws until Attach
  // Over the whole source, or over its first size bytes (at most its size),
  // for a caller that has found the logical end already. The source must
  // outlive the reader.
  explicit ArchiveReader(ByteSource& source);
  ArchiveReader(ByteSource& source, uint32_t size);
  // Starts again over the given source (the name decoder stays).
  void Attach(ByteSource& source);
  // How stored names become UTF-16 in an archive whose names are in a code
  // page: the code page of the system that will use them (Latin1Names()
  // until set). decoder must outlive the reader. An archive that says its
  // names are UTF-8 is read with Utf8Names() whatever is set here.
  void SetNameDecoder(const NameDecoder& decoder) { names_ = &decoder; }
  // After ReadHeader: whether the names, the install directory and the
  // product name are UTF-8 (the extension flag), and the decoder that turns
  // them into UTF-16.
  bool NamesAreUtf8() const { return utf8_; }
  // After ReadHeader: whether the archive has a settings area (extension
  // flag), placed inside the payload area and at most kMaxSettingsSize
  // bytes (refused by ReadHeader otherwise). After ReadSettings,
  // ReadInstallOptions decrypts it (RC4 under the data key, a fresh
  // keystream) and decodes it into options, which must be at its defaults;
  // a malformed area is refused, with the reason in NameProblem(). Without
  // an area options keep their defaults.
  bool HasSettingsArea() const { return hasSettings_; }
  void ReadInstallOptions(const KV_String& dataKey, InstallOptions& options) const;
  const NameDecoder& Names() const { return utf8_ ? Utf8Names() : *names_; }

  // The self-check (see SelfCheck): throws unless the installer, up to its
  // logical end, is at least 100 bytes and its last 16 bytes are the MD5 of
  // everything before them. From then on the reader sees the file as ending
  // at the logical end, so a certificate table appended by signing is never
  // read as part of the archive.
  void CheckDigest();
  // CheckDigest in two steps, for a caller that hashes on another thread:
  // TakeLayout reads the PE headers and makes the reader see the file as
  // ending at the logical end; DigestMatches then hashes through the
  // reader's source. A source serves one thread at a time, so a check that
  // runs beside ReadHeader, ReadSettings and ValidateFileTable hashes with
  // SelfCheck::DigestMatches over a source of its own.
  ImageLayout TakeLayout();
  bool DigestMatches(const ImageLayout& layout) const;
  // Reads the TrailerHeader and places the cursor at PayloadOffset; throws
  // when the file is too short, the offset lies outside it, or the
  // extension words carry a flag this reader does not know.
  void ReadHeader();
  // Reads fields 1 to 11 of the stream, appending the directory names to
  // directories. "NONE" as program is emptied, any other program must pass
  // the name rule as a path; so must every directory name after entry 0,
  // and entry 0 unless it is empty; a DataKey that IsDataKeyLength refuses
  // is refused, and so are counts that the bytes left cannot hold.
  void ReadSettings(KV_String& defaultInstallDir, KV_String& productName,
                    KV_String& dataKey, KV_String& programToRun,
                    KV_StringList& directories);
  // Walks the whole file table from the current cursor without moving it:
  // every name passing the rule as one component, every DataOffset +
  // DataSize inside the file before the trailer. DirIndex is not checked
  // here (the caller reports it).
  // Returns the sum of every file's DataSize (what extraction will write).
  // A visitor, when given, sees every record in table order.
  uint64_t ValidateFileTable(const KV_String& dataKey, FileTableVisitor* visitor = 0) const;
  // Reads the next file record: its name and its decrypted entry. The name
  // and the data range are checked again, so a record is never returned
  // unchecked; in a compressed archive the last record must end the
  // decompressed stream. With nameForm, the name's UTF-16 form as judged.
  void ReadFileRecord(const KV_String& dataKey, KV_String& name, FileEntry& entry,
                      KV_WideString* nameForm = 0);
  // The UTF-16 form, as this reader judges it, of a name it has returned
  // (the program, a directory name, a file name: kind says which); false
  // when the name does not pass.
  bool NameForm(const KV_String& stored, NameKind kind, KV_WideString& form) const;
  // Why the last name (or the settings area) refused was refused; null
  // when none was.
  const char* NameProblem() const { return nameProblem_; }

  // After ReadHeader: whether the contents are compressed, and how. Version
  // 1 is one stream (checked to lie in the payload area before the trailer,
  // with known coding values), version 2 a table of blocks (every entry
  // checked: decodable, its stream right after the one before, the last
  // ending where the table starts, the table before the trailer). In a
  // compressed archive every DataOffset is the file's place in its block's
  // decoded bytes (version 1: the one stream's): the records of a block
  // follow each other without gap or overlap and add up to its size.
  bool IsCompressed() const { return compressed_; }
  const CompressedStreamInfo& Compressed() const { return stream_; }

  const ArchiveSettings& Settings() const { return settings_; }
  const uint32_t* Header() const { return header_; }
  ByteSource& Source() const { return *source_; }  // after Attach
  uint32_t PayloadOffset() const { return header_[kPayloadOffsetWord]; }
  // The file offset of the encrypted contents of a validated entry of an
  // archive that is not compressed (read them from Source()).
  uint64_t FileDataOffset(const FileEntry& entry) const;

 private:
  // Where the next record's contents must start in a compressed archive.
  struct Tiling {
    uint32_t NextBlock;    // index of the block after the current one
    uint32_t RecordsLeft;  // records of the current block not read yet
    uint64_t Offset;       // the next DataOffset
    uint32_t Size;         // the current block's UncompressedSize
  };
  void Reset(uint32_t size);  // everything read so far forgotten
  void ReadRecord(StreamCursor& cursor, const KV_String& dataKey, KV_String& name,
                  FileEntry& entry, Tiling& tiling, KV_WideString* nameForm) const;
  // Refuses the archive unless the stored name passes as kind.
  void RequireName(const KV_String& stored, NameKind kind, KV_WideString* form) const;
  void ReadExtension();
  void ReadCompression();
  void ReadBlockTable();
  void Tile(Tiling& tiling, const FileEntry& entry) const;
  bool IsText(const KV_String& text) const;  // decodes with Names()
  uint32_t TrailerStart() const { return size_ - kTrailerSize; }  // size_ >= 100

  ByteSource* source_;
  uint32_t size_;
  uint32_t header_[kTrailerHeaderWords];
  ArchiveSettings settings_;
  StreamCursor cursor_;
  bool compressed_;
  bool utf8_;                // the extension flag: names are UTF-8
  bool hasSettings_;         // the extension flag: a settings area
  uint32_t settingsOffset_;
  uint32_t settingsSize_;
  CompressedStreamInfo stream_;
  uint64_t blockRecords_;    // version 2: the sum of every block's RecordCount
  Tiling tiling_;            // of the next record ReadFileRecord reads
  const NameDecoder* names_;
  mutable const char* nameProblem_;
};

#endif
