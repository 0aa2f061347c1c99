// The installer archive format: little-endian words, the FileEntry record and
// the name rule for paths read from an archive.
#include "archive/archive_format.h"

#include <stddef.h>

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

void StreamBlock(const unsigned char* base, const CompressedStreamInfo& stream, uint32_t index,
                 BlockInfo& block) {
  if (stream.Version == kBlocksVersion) {
    const size_t at = stream.BlockTable + static_cast<size_t>(index) * kBlockEntrySize;
    DecodeBlockEntry(base + at, block);
    return;
  }
  block.RecordCount = 0;
  block.UncompressedSize = stream.UncompressedSize;
  block.StreamOffset = stream.Offset;
  block.StreamSize = stream.Size;
  block.Coding = stream.Properties | (stream.X86 ? uint32_t{kCodingX86} : 0u);
  block.Dictionary = stream.Dictionary;
}

bool IsDecodableBlock(const BlockInfo& block) {
  if (block.Coding == kCodingStored)
    return block.StreamSize == block.UncompressedSize && block.Dictionary == 0;
  if ((block.Coding & ~(kCodingPropertiesMask | kCodingX86)) != 0) return false;
  return (block.Coding & kCodingPropertiesMask) < 9 * 5 * 5 &&
         block.Dictionary <= kMaxDictionarySize && block.StreamSize >= kMinCompressedSize;
}

bool IsDataKeyLength(uint64_t length) { return length >= 1 && length <= 256; }

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

static char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when the n bytes at p spell word (upper case) in any case.
static bool SameLetters(const char* p, int32_t n, const char* word) {
  int32_t i = 0;
  for (; i < n && word[i] != '\0'; ++i) {
    if (UpperAscii(p[i]) != word[i]) return false;
  }
  return i == n && word[i] == '\0';
}

// COM and LPT take a digit, or the superscripts one, two and three
// (0xB9, 0xB2, 0xB3 in code page 1252), which Windows also maps to a port.
static bool IsPortSuffix(unsigned char c) {
  return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// Windows opens a device for its name with any extension ("nul.txt") and
// with spaces before the extension ("CON .log"): only the part before the
// first dot, trailing spaces dropped, counts.
static bool IsDeviceName(const char* p, int32_t n) {
  int32_t base = 0;
  while (base < n && p[base] != '.') ++base;
  while (base > 0 && p[base - 1] == ' ') --base;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (SameLetters(p, base, device)) return true;
  }
  return base == 4 && (SameLetters(p, 3, "COM") || SameLetters(p, 3, "LPT")) &&
         IsPortSuffix(static_cast<unsigned char>(p[3]));
}

const char* ComponentProblem(const char* p, int32_t n) {
  if (n <= 0) return "empty name";
  if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) {
    return "'.' or '..' as a name";
  }
  for (int32_t i = 0; i < n; ++i) {
    // A colon makes a drive prefix or an alternate data stream; a 0 byte
    // would cut the name short when it reaches the operating system, so
    // "..\0x" would act as "..".
    if (p[i] == ':') return "colon in a name";
    if (p[i] == '\0') return "0 byte in a name";
  }
  // Windows drops a trailing dot or space, so "a." would open "a" and
  // ".. " could act as "..".
  if (p[n - 1] == '.' || p[n - 1] == ' ') return "Windows names cannot end with a dot or a space";
  if (IsDeviceName(p, n)) return "reserved Windows device name";
  return 0;
}

bool IsConfinedName(const char* name, int32_t length) {
  if (name == 0 || length <= 0) return false;
  int32_t start = 0;
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length && !IsSeparator(name[i])) continue;
    if (ComponentProblem(name + start, i - start) != 0) return false;
    start = i + 1;
  }
  return true;
}
