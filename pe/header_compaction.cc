// CompactHeaders: the PE headers moved next to the DOS header, and the
// sections' raw data down after them.
#include "pe/header_compaction.h"

#include <stdint.h>
#include <string.h>

#include "pe/pe_error.h"
#include "pe/pe_headers.h"

namespace {

const uint32_t kDosHeaderSize = 64;
const uint32_t kNewHeaderPointer = 0x3C;  // e_lfanew
const uint32_t kSymbolTablePointer = 8;   // PointerToSymbolTable, in the file header
const uint32_t kDebugEntrySize = 28;      // IMAGE_DEBUG_DIRECTORY
const uint32_t kDebugRawPointer = 24;     // its PointerToRawData

// The image checksum: the file's 16-bit words (a last odd byte as a word of
// its own) added with the carries folded back in, the CheckSum field
// counted as 0, plus the file's size.
uint32_t ImageChecksum(const std::vector<unsigned char>& image, size_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumAt || i == checksumAt + 2) continue;
    uint32_t word = image[i];
    if (i + 1 < image.size()) word |= image[i + 1] << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

}  // namespace

std::vector<unsigned char> CompactHeaders(const std::vector<unsigned char>& image) {
  PeHeaders headers;
  if (image.size() > UINT32_MAX ||
      !headers.Read(image.data(), static_cast<uint32_t>(image.size())))
    throw PeError("not a PE image");
  const uint32_t peAt = PeLoad32(image.data() + kNewHeaderPointer);
  if (peAt == kDosHeaderSize) return image;
  if (peAt < kDosHeaderSize) throw PeError("PE headers inside the DOS header");

  const uint32_t fileAlignment = headers.FileAlignment();
  if (fileAlignment == 0 || (fileAlignment & (fileAlignment - 1)) != 0)
    throw PeError("file alignment not a power of two");
  const uint32_t oldSize = headers.SizeOfHeaders();
  const uint32_t count = headers.SectionCount();
  const uint64_t tableEnd =
      headers.SectionTableOffset() + uint64_t(kPeSectionHeaderSize) * count;
  if (tableEnd > oldSize || oldSize > image.size())
    throw PeError("section table past the end of the headers");
  for (uint64_t i = tableEnd; i < oldSize; ++i)
    if (image[i] != 0) throw PeError("data between the section table and the sections");

  uint32_t rva = 0, size = 0;
  if (headers.Directory(kPeSecurityDirectory, rva, size) && rva != 0)
    throw PeError("a signed image (its signature covers the headers)");
  for (uint32_t i = 0; i < headers.DirectoryCount(); ++i)
    if (headers.Directory(i, rva, size) && rva != 0 && rva < oldSize)
      throw PeError("a data directory entry inside the headers");

  PeBuffer bytes(image.data(), image.size());
  std::vector<PeSection> sections(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!headers.Section(bytes, i, sections[i])) throw PeError("section table cut short");
    const PeSection& s = sections[i];
    if (s.RawSize != 0 &&
        (s.RawOffset < oldSize || uint64_t(s.RawOffset) + s.RawSize > image.size()))
      throw PeError("a section's raw data outside the file's sections");
  }

  // The debug entries' raw data pointers, found before anything moves.
  std::vector<uint64_t> debugEntries;
  if (headers.Directory(kPeDebugDirectory, rva, size) && rva != 0) {
    uint64_t at = 0;
    if (!headers.RvaToOffset(bytes, rva, size, at))
      throw PeError("debug directory outside the sections");
    for (uint32_t n = 0; n + kDebugEntrySize <= size; n += kDebugEntrySize)
      debugEntries.push_back(at + n);
  }

  const uint32_t moved = peAt - kDosHeaderSize;
  const uint64_t newEnd = tableEnd - moved;
  const uint32_t newSize =
      static_cast<uint32_t>((newEnd + fileAlignment - 1) & ~uint64_t(fileAlignment - 1));
  const uint32_t shift = oldSize - newSize;

  std::vector<unsigned char> out(image.begin(), image.begin() + kDosHeaderSize);
  PeStore32(out.data() + kNewHeaderPointer, kDosHeaderSize);
  out.insert(out.end(), image.begin() + peAt, image.begin() + tableEnd);
  out.resize(newSize, 0);
  out.insert(out.end(), image.begin() + oldSize, image.end());

  // Every file offset past the headers moves down by shift.
  auto moveDown = [&](uint64_t fieldAt) {
    const uint32_t offset = PeLoad32(out.data() + fieldAt);
    if (offset >= oldSize) PeStore32(out.data() + fieldAt, offset - shift);
  };
  const uint64_t fileHeader = headers.FileHeaderOffset() - moved;
  const uint64_t optional = headers.OptionalOffset() - moved;
  const uint64_t table = headers.SectionTableOffset() - moved;
  PeStore32(out.data() + optional + kPeSizeOfHeaders, newSize);
  moveDown(fileHeader + kSymbolTablePointer);
  for (uint32_t i = 0; i < count; ++i)
    if (sections[i].RawSize != 0) moveDown(table + uint64_t(kPeSectionHeaderSize) * i + 20);
  for (uint64_t entry : debugEntries) moveDown(entry - shift + kDebugRawPointer);

  const uint64_t checksumAt = optional + kPeCheckSum;
  if (PeLoad32(out.data() + checksumAt) != 0)
    PeStore32(out.data() + checksumAt, ImageChecksum(out, checksumAt));
  return out;
}
