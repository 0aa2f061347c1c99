// The installer archive format, defined once for the reader and the writer:
// the 100-byte trailer at the end of the file and the layout of the payload
// stream's records. Every word is unsigned 32-bit little-endian.
#ifndef QLM_ARCHIVE_ARCHIVE_FORMAT_H
#define QLM_ARCHIVE_ARCHIVE_FORMAT_H

#include <stdint.h>

enum : uint32_t {
  kTrailerSize = 100,        // TrailerHeader + TrailerDigest
  kTrailerHeaderSize = 84,   // 21 words, at file size - 100
  kTrailerHeaderWords = 21,
  kDigestSize = 16,          // MD5 of bytes [0, size - 16)
  kPayloadAreaSizeWord = 10,
  kPayloadOffsetWord = 11,
  kFileEntrySize = 40,
  kFlagTemporary = 1,        // StreamFlags bit 0
  // FileEntry.Attributes bits, numbered as Windows numbers them.
  kAttributeReadOnly = 0x01,
  kAttributeHidden = 0x02,
  kAttributeSystem = 0x04,
  kAttributeArchive = 0x20,
  kInstallerAlignment = 8,   // pack pads the payload area to make the file a multiple of 8

  // The extension words: only the magic in word 0 says that word 1 holds
  // flags; without it words 0 to 9 mean nothing. A reader refuses a flag it
  // does not know, since each changes how the archive must be read.
  kExtensionMagicWord = 0,
  kExtensionFlagsWord = 1,
  kExtensionMagic = 0x584D4C51,  // "QLMX" as it stands in the file
  kExtensionUtf8Names = 1,       // names, the install directory and the product are UTF-8
  kExtensionSettings = 2,        // words 2 and 3 place the settings area
  kKnownExtensionFlags = kExtensionUtf8Names | kExtensionSettings,
  kSettingsOffsetWord = 2,       // file offset of the settings area
  kSettingsSizeWord = 3,         // its bytes
  kMaxSettingsSize = 1u << 16,   // a larger settings area is refused

  // A compressed archive: every file's contents in one LZMA stream. Only the
  // magic in word 12 says so; without it words 12 to 20 mean nothing.
  kCompressionMagicWord = 12,
  kCompressionVersionWord = 13,
  kCompressedOffsetWord = 14,    // file offset of the stream's first byte
  kCompressedSizeWord = 15,      // bytes of the (encrypted) stream
  kUncompressedSizeWord = 16,    // the sum of every DataSize
  kCompressionCodingWord = 17,   // bits 0-7 lc/lp/pb byte, bit 8 x86 filter
  kDictionarySizeWord = 18,
  kCompressionMagic = 0x5A4D4C51,  // "QLMZ" as it stands in the file
  kCompressionVersion = 1,
  kCodingPropertiesMask = 0xFF,
  kCodingX86 = 0x100,

  // Version 2: the contents in solid blocks, each with its own coding,
  // described by a table of block entries after the blocks' streams.
  kBlocksVersion = 2,
  kBlockTableOffsetWord = 14,    // file offset of the block table
  kBlockCountWord = 15,
  kBlockEntrySize = 24,          // six words, see BlockInfo
  kCodingStored = 0x200,         // a block's coding: its bytes as they are
  kCodingX64 = 0x400,            // an LZMA block's bytes behind the x64 filter
  kCodingX64Code = 0x800,        // with kCodingX64: only within the code ranges
                                 // whose table starts the block's stream
  kMaxCodeRanges = 1u << 16,       // a longer table of code ranges is refused
  kCodeRangeSize = 12,             // start, end, span
  kMaxCodeSpan = 128,
  kMaxDictionarySize = 1u << 28,   // 256 MiB: a larger dictionary is refused
  kMinCompressedSize = 5,          // the range coder's first five bytes
};

// The compressed stream of an archive whose header carries the magic.
// Version 1 has one LZMA stream, described by the other fields; version 2
// has BlockCount blocks, described by the table at BlockTable, and the
// other fields are 0.
struct CompressedStreamInfo {
  uint32_t Version;
  uint32_t Offset;            // in the file
  uint32_t Size;
  uint32_t UncompressedSize;
  uint32_t Dictionary;
  unsigned char Properties;   // lc/lp/pb, below 225
  bool X86;
  uint32_t BlockTable;        // version 2: file offset of the table
  uint32_t BlockCount;
};

// One entry of a version 2 block table, in the order of its six words. The
// block holds the contents of RecordCount consecutive records, which tile
// its UncompressedSize bytes exactly; its stream lies at StreamOffset.
struct BlockInfo {
  uint32_t RecordCount;
  uint32_t UncompressedSize;
  uint32_t StreamOffset;
  uint32_t StreamSize;
  uint32_t Coding;      // kCodingStored, or an LZMA properties byte, maybe | kCodingX86
                        // or | kCodingX64 (not both), this maybe | kCodingX64Code
  uint32_t Dictionary;  // LZMA only; 0 when stored
};

// Every offset is a 32-bit word, so an installer (and every file in it) is
// smaller than 4 GiB; a file of this size or more is refused whole.
const uint64_t kArchiveSizeLimit = 0x100000000ull;

// The decrypted 40-byte record of one file. Words 3 to 9 (Attributes and the
// three FILETIMEs, low word first) form the FileStamp of the file-system helpers.
struct FileEntry {
  uint32_t DirIndex;
  uint32_t DataSize;
  uint32_t DataOffset;  // from the first byte of the payload stream
  uint32_t Attributes;
  uint32_t CreationTime[2];
  uint32_t LastAccessTime[2];
  uint32_t LastWriteTime[2];
};
static_assert(sizeof(FileEntry) == kFileEntrySize, "FileEntry is 40 bytes");

uint32_t LoadLE32(const unsigned char* p);
void StoreLE32(unsigned char* p, uint32_t value);

void DecodeFileEntry(const unsigned char* bytes, FileEntry& entry);  // 40 bytes
void EncodeFileEntry(const FileEntry& entry, unsigned char* bytes);  // 40 bytes
void DecodeBlockEntry(const unsigned char* bytes, BlockInfo& block);  // 24 bytes
void EncodeBlockEntry(const BlockInfo& block, unsigned char* bytes);  // 24 bytes

class ByteSource;

// Block index of the contents of an archive whose header the reader has
// checked: in version 2 the entry of the table at BlockTable in source (read
// aside of its window); in version 1 the one stream as a block (index 0,
// RecordCount 0: every record). False when the source could not read it.
bool StreamBlock(ByteSource& source, const CompressedStreamInfo& stream, uint32_t index,
                 BlockInfo& block);

// True when a block's own words are ones a reader can decode: a stored
// block has a StreamSize equal to its UncompressedSize and Dictionary 0; an
// LZMA block a properties byte below 225, no coding bit but kCodingX86 or
// kCodingX64 (one of them at most; kCodingX64Code only with kCodingX64), a
// dictionary up to kMaxDictionarySize and a stream of at least 5 bytes.
// Where the block lies and which records it covers are the reader's checks.
bool IsDecodableBlock(const BlockInfo& block);

// True when count code ranges (1 to kMaxCodeRanges) at table, of three
// words each (kCodeRangeSize bytes: start, end, span), lie in a block of
// blockSize bytes: each start below its end, each end at most blockSize,
// each start at or after the previous end, each span a power of two up to
// 128. Where the table stands in the stream is the reader's check.
bool AreCodeRanges(const unsigned char* table, uint32_t count, uint32_t blockSize);

// True when a DataKey of length bytes is one RC4 can take: 1 to 256 bytes.
bool IsDataKeyLength(uint64_t length);

#endif
