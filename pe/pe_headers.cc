// PeHeaders: the headers read field by field, each read checked against the
// bytes given and the file's size.
#include "pe/pe_headers.h"

#include <string.h>

namespace {

const uint32_t kDosHeaderSize = 64;
const uint32_t kNewHeaderPointer = 0x3C;  // e_lfanew
const uint16_t kMagicPe32 = 0x10B;
const uint16_t kMagicPe32Plus = 0x20B;
const uint32_t kOptionalSizeField = 16;   // SizeOfOptionalHeader, in the file header

}  // namespace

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

bool PeHeaders::Read(const unsigned char* data, uint32_t n) {
  data_ = nullptr;  // the other fields count only once it is set
  if (n < kDosHeaderSize || data[0] != 'M' || data[1] != 'Z') return false;
  // Offsets stay below n, so nothing here overflows.
  const uint32_t signature = PeLoad32(data + kNewHeaderPointer);
  const uint32_t fixed = kPeSignatureSize + kPeFileHeaderSize;
  if (signature > n - fixed - 2 || memcmp(data + signature, "PE\0\0", 4) != 0) return false;
  const uint32_t optional = signature + fixed;
  const uint32_t optionalSize = PeLoad16(data + signature + kPeSignatureSize + kOptionalSizeField);
  const uint16_t magic = PeLoad16(data + optional);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return false;
  const uint32_t countField = magic == kMagicPe32 ? kPeDirectoryCountPe32 : kPeDirectoryCountPe32Plus;
  const uint32_t directory = countField + 4;
  if (optionalSize < directory || optionalSize > n - optional) return false;
  uint32_t count = (optionalSize - directory) / 8;
  if (count > kPeDirectoryLimit) count = kPeDirectoryLimit;
  const uint32_t stated = PeLoad32(data + optional + countField);
  directoryCount_ = stated < count ? stated : count;
  pe32Plus_ = magic == kMagicPe32Plus;
  fileHeader_ = signature + kPeSignatureSize;
  optional_ = optional;
  optionalSize_ = optionalSize;
  directory_ = optional + directory;
  data_ = data;
  return true;
}

bool PeHeaders::Section(PeBytes& bytes, uint32_t index, PeSection& out) const {
  memset(&out, 0, sizeof out);
  unsigned char entry[kPeSectionHeaderSize];
  if (data_ == nullptr || index >= SectionCount()) return false;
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
  for (uint32_t i = 0, count = SectionCount(); i < count; ++i) {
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
