// ArchiveReader: the one reader of the installer format, used by the stub on
// its own mapping and by the tool. It never reads outside [base, base + size):
// every malformed file is refused with KV_Exception(kIntegrityMessage).
#ifndef QLM_ARCHIVE_ARCHIVE_READER_H
#define QLM_ARCHIVE_ARCHIVE_READER_H

#include <stdint.h>

#include "archive/archive_format.h"
#include "archive/self_check.h"
#include "archive/stream_cursor.h"

class KV_String;
class KV_StringList;

// What the payload stream holds before the file table.
struct ArchiveSettings {
  uint32_t StreamMask;
  uint32_t StreamFlags;  // bit 0 only (kFlagTemporary); other bits are dropped
  uint32_t FileCount;
  uint32_t DirCount;
};

// Call in this order: CheckDigest (optional for callers that trust the
// bytes), ReadHeader, ReadSettings, ValidateFileTable, then ReadFileRecord
// once per file. The payload stream and every file's contents must lie in
// the file before the 100-byte trailer.
class ArchiveReader {
 public:
  ArchiveReader();  // over no file: every read throws until Attach
  ArchiveReader(const unsigned char* base, uint32_t size);
  // Starts again over the given mapping.
  void Attach(const unsigned char* base, uint32_t size);

  // The self-check (see SelfCheck): throws unless the installer, up to its
  // logical end, is at least 100 bytes and its last 16 bytes are the MD5 of
  // everything before them. From then on the reader sees the file as ending
  // at the logical end, so a certificate table appended by signing is never
  // read as part of the archive.
  void CheckDigest();
  // CheckDigest in two steps, for a caller that hashes on another thread:
  // TakeLayout reads the PE headers and makes the reader see the file as
  // ending at the logical end; DigestMatches then only reads the bytes, so
  // it may run beside ReadHeader, ReadSettings and ValidateFileTable.
  ImageLayout TakeLayout();
  bool DigestMatches(const ImageLayout& layout) const;
  // Reads the TrailerHeader and places the cursor at PayloadOffset; throws
  // when the file is too short or the offset lies outside it.
  void ReadHeader();
  // Reads fields 1 to 11 of the stream, appending the directory names to
  // directories. "NONE" as program is emptied, any other program must be
  // confined (IsConfinedName); every directory name after entry 0 must be
  // confined, entry 0 empty or confined; a DataKey that IsDataKeyLength
  // refuses is refused, and so are counts that the bytes left cannot hold.
  void ReadSettings(KV_String& defaultInstallDir, KV_String& productName,
                    KV_String& dataKey, KV_String& programToRun,
                    KV_StringList& directories);
  // Walks the whole file table from the current cursor without moving it:
  // every name confined, every DataOffset + DataSize inside the file before
  // the trailer. DirIndex is not checked here (the caller reports it).
  // Returns the sum of every file's DataSize (what extraction will write).
  uint64_t ValidateFileTable(const KV_String& dataKey) const;
  // Reads the next file record: its name and its decrypted entry. The name
  // and the data range are checked again, so a record is never returned
  // unchecked; in a compressed archive the last record must end the
  // decompressed stream.
  void ReadFileRecord(const KV_String& dataKey, KV_String& name, FileEntry& entry);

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
  const unsigned char* Base() const { return base_; }  // the mapping read
  uint32_t PayloadOffset() const { return header_[kPayloadOffsetWord]; }
  // Encrypted contents of a validated entry of an archive that is not
  // compressed, in the mapping / as a file offset.
  const unsigned char* FileData(const FileEntry& entry) const;
  uint64_t FileDataOffset(const FileEntry& entry) const;

 private:
  // Where the next record's contents must start in a compressed archive.
  struct Tiling {
    uint32_t NextBlock;    // index of the block after the current one
    uint32_t RecordsLeft;  // records of the current block not read yet
    uint64_t Offset;       // the next DataOffset
    uint32_t Size;         // the current block's UncompressedSize
  };
  void ReadRecord(StreamCursor& cursor, const KV_String& dataKey, KV_String& name,
                  FileEntry& entry, Tiling& tiling) const;
  void ReadCompression();
  void ReadBlockTable();
  void Tile(Tiling& tiling, const FileEntry& entry) const;
  uint32_t TrailerStart() const { return size_ - kTrailerSize; }  // size_ >= 100

  const unsigned char* base_;
  uint32_t size_;
  uint32_t header_[kTrailerHeaderWords];
  ArchiveSettings settings_;
  StreamCursor cursor_;
  bool compressed_;
  CompressedStreamInfo stream_;
  uint64_t blockRecords_;    // version 2: the sum of every block's RecordCount
  Tiling tiling_;            // of the next record ReadFileRecord reads
};

#endif
