// The installer archive format: little-endian words and the FileEntry record.
#include "archive/archive_format.h"

#include <stddef.h>

#include "archive/byte_source.h"

uint32_t LoadLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void StoreLE32(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

// Word order of the 40-byte record: DirIndex, DataSize, DataOffset,
// Attributes, then the three FILETIMEs, low word first.
void DecodeFileEntry(const unsigned char* bytes, FileEntry& entry) {
  uint32_t words[kFileEntrySize / 4];
  for (uint32_t i = 0; i < kFileEntrySize / 4; ++i) words[i] = LoadLE32(bytes + 4 * i);
  entry.DirIndex = words[0];
  entry.DataSize = words[1];
  entry.DataOffset = words[2];
  entry.Attributes = words[3];
  entry.CreationTime[0] = words[4];
  entry.CreationTime[1] = words[5];
  entry.LastAccessTime[0] = words[6];
  entry.LastAccessTime[1] = words[7];
  entry.LastWriteTime[0] = words[8];
  entry.LastWriteTime[1] = words[9];
}

void EncodeFileEntry(const FileEntry& entry, unsigned char* bytes) {
  const uint32_t words[kFileEntrySize / 4] = {
      entry.DirIndex,          entry.DataSize,          entry.DataOffset,
      entry.Attributes,        entry.CreationTime[0],   entry.CreationTime[1],
      entry.LastAccessTime[0], entry.LastAccessTime[1], entry.LastWriteTime[0],
      entry.LastWriteTime[1]};
  for (uint32_t i = 0; i < kFileEntrySize / 4; ++i) StoreLE32(bytes + 4 * i, words[i]);
}

void DecodeBlockEntry(const unsigned char* bytes, BlockInfo& block) {
  block.RecordCount = LoadLE32(bytes);
  block.UncompressedSize = LoadLE32(bytes + 4);
  block.StreamOffset = LoadLE32(bytes + 8);
  block.StreamSize = LoadLE32(bytes + 12);
  block.Coding = LoadLE32(bytes + 16);
  block.Dictionary = LoadLE32(bytes + 20);
}

void EncodeBlockEntry(const BlockInfo& block, unsigned char* bytes) {
  StoreLE32(bytes, block.RecordCount);
  StoreLE32(bytes + 4, block.UncompressedSize);
  StoreLE32(bytes + 8, block.StreamOffset);
  StoreLE32(bytes + 12, block.StreamSize);
  StoreLE32(bytes + 16, block.Coding);
  StoreLE32(bytes + 20, block.Dictionary);
}

bool StreamBlock(ByteSource& source, const CompressedStreamInfo& stream, uint32_t index,
                 BlockInfo& block) {
  if (stream.Version == kBlocksVersion) {
    unsigned char bytes[kBlockEntrySize];
    // The reader has checked that the table lies in the file.
    const uint32_t at = stream.BlockTable + index * uint32_t{kBlockEntrySize};
    if (!source.ReadAside(at, bytes, kBlockEntrySize)) return false;
    DecodeBlockEntry(bytes, block);
    return true;
  }
  block.RecordCount = 0;
  block.UncompressedSize = stream.UncompressedSize;
  block.StreamOffset = stream.Offset;
  block.StreamSize = stream.Size;
  block.Coding = stream.Properties | (stream.X86 ? uint32_t{kCodingX86} : 0u);
  block.Dictionary = stream.Dictionary;
  return true;
}

bool IsDecodableBlock(const BlockInfo& block) {
  if (block.Coding == kCodingStored)
    return block.StreamSize == block.UncompressedSize && block.Dictionary == 0;
  if ((block.Coding & ~(kCodingPropertiesMask | kCodingX86 | kCodingX64 | kCodingX64Code)) != 0)
    return false;
  if ((block.Coding & kCodingX86) && (block.Coding & kCodingX64)) return false;
  if ((block.Coding & kCodingX64Code) && !(block.Coding & kCodingX64)) return false;
  return (block.Coding & kCodingPropertiesMask) < 9 * 5 * 5 &&
         block.Dictionary <= kMaxDictionarySize && block.StreamSize >= kMinCompressedSize;
}

bool AreCodeRanges(const unsigned char* table, uint32_t count, uint32_t blockSize) {
  if (count == 0 || count > kMaxCodeRanges) return false;
  uint32_t previousEnd = 0;
  for (; count > 0; --count, table += kCodeRangeSize) {
    const uint32_t start = LoadLE32(table), end = LoadLE32(table + 4), span = LoadLE32(table + 8);
    if (start < previousEnd || start >= end || end > blockSize) return false;
    if (span == 0 || span > kMaxCodeSpan || (span & (span - 1)) != 0) return false;
    previousEnd = end;
  }
  return true;
}

bool IsDataKeyLength(uint64_t length) { return length >= 1 && length <= 256; }
