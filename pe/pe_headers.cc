// PeHeaders: the headers read field by field through PeBytes, each read
// checked against the file's size.
#include "pe/pe_headers.h"

#include <string.h>

namespace {

const uint32_t kDosHeaderSize = 64;
const uint32_t kNewHeaderPointer = 0x3C;  // e_lfanew
const uint16_t kMagicPe32 = 0x10B;
const uint16_t kMagicPe32Plus = 0x20B;
const uint32_t kOptionalSizeField = 16;   // SizeOfOptionalHeader, in the file header
const uint32_t kSectionCountField = 2;
const uint32_t kTimeDateStampField = 4;

}  // namespace

uint16_t PeLoad16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t PeLoad32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PeStore16(unsigned char* p, uint16_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}

void PeStore32(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool PeBuffer::Read(uint64_t offset, void* out, uint32_t n) {
  if (offset > size_ || size_ - offset < n) return false;
  memcpy(out, data_ + offset, n);
  return true;
}

bool PeHeaders::Read(PeBytes& bytes) {
  *this = PeHeaders();
  unsigned char dos[kDosHeaderSize];
  if (!bytes.Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const uint64_t signature = PeLoad32(dos + kNewHeaderPointer);
  unsigned char file[kPeSignatureSize + kPeFileHeaderSize];
  if (!bytes.Read(signature, file, sizeof file) || memcmp(file, "PE\0\0", 4) != 0) return false;
  const unsigned char* header = file + kPeSignatureSize;
  const uint32_t optionalSize = PeLoad16(header + kOptionalSizeField);
  const uint64_t optional = signature + sizeof file;

  // The fixed fields up to the directory count, then what the header holds
  // of the directory itself.
  unsigned char fields[kPeDirectoryCountPe32Plus + 4 + 8 * kPeDirectoryLimit];
  if (optionalSize < 2 || !bytes.Read(optional, fields, 2)) return false;
  const uint16_t magic = PeLoad16(fields);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return false;
  const uint32_t countField = magic == kMagicPe32 ? kPeDirectoryCountPe32 : kPeDirectoryCountPe32Plus;
  const uint32_t directory = countField + 4;
  if (optionalSize < directory || optional + optionalSize > bytes.Size()) return false;
  uint32_t available = (optionalSize - directory) / 8;
  if (available > kPeDirectoryLimit) available = kPeDirectoryLimit;
  if (!bytes.Read(optional, fields, directory + 8 * available)) return false;
  uint32_t count = PeLoad32(fields + countField);
  if (count > available) count = available;

  pe32Plus_ = magic == kMagicPe32Plus;
  machine_ = PeLoad16(header);
  sectionCount_ = PeLoad16(header + kSectionCountField);
  timeDateStamp_ = PeLoad32(header + kTimeDateStampField);
  sectionAlignment_ = PeLoad32(fields + kPeSectionAlignment);
  fileAlignment_ = PeLoad32(fields + kPeFileAlignment);
  sizeOfImage_ = PeLoad32(fields + kPeSizeOfImage);
  sizeOfHeaders_ = PeLoad32(fields + kPeSizeOfHeaders);
  fileHeader_ = static_cast<uint32_t>(signature + kPeSignatureSize);
  optional_ = static_cast<uint32_t>(optional);
  optionalSize_ = optionalSize;
  directory_ = static_cast<uint32_t>(optional + directory);
  directoryCount_ = count;
  for (uint32_t i = 0; i < count; ++i) {
    directories_[i][0] = PeLoad32(fields + directory + 8 * i);
    directories_[i][1] = PeLoad32(fields + directory + 8 * i + 4);
  }
  valid_ = true;
  return true;
}

bool PeHeaders::Directory(uint32_t index, uint32_t& rva, uint32_t& size) const {
  rva = size = 0;
  if (!valid_ || index >= directoryCount_) return false;
  rva = directories_[index][0];
  size = directories_[index][1];
  return true;
}

bool PeHeaders::Section(PeBytes& bytes, uint32_t index, PeSection& out) const {
  memset(&out, 0, sizeof out);
  unsigned char entry[kPeSectionHeaderSize];
  if (!valid_ || index >= sectionCount_) return false;
  if (!bytes.Read(SectionTableOffset() + uint64_t(kPeSectionHeaderSize) * index, entry,
                  sizeof entry))
    return false;
  memcpy(out.Name, entry, 8);
  out.VirtualSize = PeLoad32(entry + 8);
  out.VirtualAddress = PeLoad32(entry + 12);
  out.RawSize = PeLoad32(entry + 16);
  out.RawOffset = PeLoad32(entry + 20);
  out.Characteristics = PeLoad32(entry + 36);
  return true;
}

bool PeHeaders::RvaToOffset(PeBytes& bytes, uint32_t rva, uint32_t n, uint64_t& offset) const {
  for (uint32_t i = 0; i < sectionCount_; ++i) {
    PeSection s;
    if (!Section(bytes, i, s)) return false;
    // Raw bytes past the span are not part of the loaded section.
    const uint32_t limit = s.RawSize < s.Span() ? s.RawSize : s.Span();
    if (rva < s.VirtualAddress || rva - s.VirtualAddress >= limit) continue;
    const uint32_t inside = rva - s.VirtualAddress;
    if (limit - inside < n) return false;
    offset = uint64_t(s.RawOffset) + inside;
    return offset <= bytes.Size() && bytes.Size() - offset >= n;
  }
  return false;
}
