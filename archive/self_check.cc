// SelfCheck: the PE headers read with a bounds check on every field, and the
// digest computed a window at a time.
#include "archive/self_check.h"

#include <string.h>

#include "archive/archive_format.h"
#include "crypto/crypto_streams.h"

namespace {

// PE layout: e_lfanew in the DOS header; after the "PE\0\0" signature the
// 20-byte file header, then the optional header. CheckSum and SizeOfHeaders
// lie at the same place in PE32 and PE32+; the data directory count and the
// directory itself sit 16 bytes further on in PE32+.
const uint32_t kDosHeaderSize = 64;
const uint32_t kNewHeaderWord = 0x3C;
const uint32_t kFileHeaderSize = 24;        // signature and file header
const uint32_t kOptionalSizeField = 20;     // SizeOfOptionalHeader, from the signature
const uint16_t kMagicPe32 = 0x10B;
const uint16_t kMagicPe32Plus = 0x20B;
const uint32_t kSizeOfHeadersField = 60;    // from the optional header
const uint32_t kCheckSumField = 64;
const uint32_t kRvaCountFieldPe32 = 92;     // NumberOfRvaAndSizes, the directory after it
const uint32_t kRvaCountFieldPe32Plus = 108;
const uint32_t kSecurityIndex = 4;          // IMAGE_DIRECTORY_ENTRY_SECURITY
const uint32_t kCertificateHeaderSize = 8;  // dwLength, wRevision, wCertificateType

uint16_t LoadLE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The PE header fields the rule needs, or Valid false for anything else.
struct PeFields {
  bool Valid;
  uint32_t HeadersEnd;  // past SizeOfHeaders and the whole optional header
  uint32_t CheckSumOffset;
  uint32_t SecurityEntryOffset;
  uint32_t SecurityOffset;  // the entry's two words
  uint32_t SecuritySize;
};

PeFields ReadPeFields(ByteSource& bytes, uint32_t size) {
  PeFields pe = {false, 0, 0, 0, 0, 0};
  if (size < kDosHeaderSize) return pe;
  const unsigned char* dos = bytes.Window(0, kDosHeaderSize);
  if (!dos || dos[0] != 'M' || dos[1] != 'Z') return pe;
  const uint64_t signature = LoadLE32(dos + kNewHeaderWord);
  if (signature + kFileHeaderSize > size) return pe;
  const unsigned char* file = bytes.Window(static_cast<uint32_t>(signature), kFileHeaderSize);
  if (!file || memcmp(file, "PE\0\0", 4) != 0) return pe;
  const uint32_t optionalSize = LoadLE16(file + kOptionalSizeField);
  const uint64_t optional = signature + kFileHeaderSize;
  if (optional + optionalSize > size || optionalSize < 2) return pe;

  const unsigned char* magicField = bytes.Window(static_cast<uint32_t>(optional), 2);
  const uint16_t magic = magicField ? LoadLE16(magicField) : 0;
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return pe;
  const uint32_t countField = magic == kMagicPe32 ? kRvaCountFieldPe32 : kRvaCountFieldPe32Plus;
  const uint32_t directory = countField + 4;
  const uint32_t entry = directory + 8 * kSecurityIndex;
  // Everything read below lies inside the optional header, itself inside the file.
  if (optionalSize < entry + 8) return pe;
  const unsigned char* fields = bytes.Window(static_cast<uint32_t>(optional), entry + 8);
  if (!fields || LoadLE32(fields + countField) <= kSecurityIndex) return pe;

  const uint32_t sizeOfHeaders = LoadLE32(fields + kSizeOfHeadersField);
  const uint32_t optionalEnd = static_cast<uint32_t>(optional + optionalSize);
  pe.Valid = true;
  pe.HeadersEnd = sizeOfHeaders > optionalEnd ? sizeOfHeaders : optionalEnd;
  pe.CheckSumOffset = static_cast<uint32_t>(optional) + kCheckSumField;
  pe.SecurityEntryOffset = static_cast<uint32_t>(optional) + entry;
  pe.SecurityOffset = LoadLE32(fields + entry);
  pe.SecuritySize = LoadLE32(fields + entry + 4);
  return pe;
}

// True when the Security entry describes a well-formed table that ends the file.
bool WellFormedTable(ByteSource& bytes, uint32_t size, const PeFields& pe) {
  const uint64_t offset = pe.SecurityOffset;
  if (offset % SelfCheck::kCertificateAlignment != 0 || offset < pe.HeadersEnd) return false;
  if (pe.SecuritySize < kCertificateHeaderSize || offset + pe.SecuritySize != size) return false;
  const unsigned char* header = bytes.Window(pe.SecurityOffset, kCertificateHeaderSize);
  return header && LoadLE32(header) == pe.SecuritySize &&
         LoadLE16(header + 4) == SelfCheck::kCertificateRevision;
}

// Feeds bytes [from, to) of the file to md5, a window at a time; false
// when a read fails.
bool HashRange(ByteSource& bytes, Md5Stream& md5, uint32_t from, uint32_t to) {
  const uint32_t step =
      bytes.Capacity() < SelfCheck::kWindow ? bytes.Capacity() : SelfCheck::kWindow;
  while (from < to) {
    const uint32_t n = to - from < step ? to - from : step;
    const unsigned char* window = bytes.Window(from, n);
    if (!window) return false;
    md5.Update(window, n);
    from += n;
  }
  return true;
}

}  // namespace

ImageLayout SelfCheck::Layout(ByteSource& bytes, uint32_t size) {
  ImageLayout layout = {size, 0, false, 0, 0};
  const PeFields pe = ReadPeFields(bytes, size);
  if (!pe.Valid) return layout;
  layout.CheckSumOffset = pe.CheckSumOffset;
  layout.SecurityEntryOffset = pe.SecurityEntryOffset;
  layout.SecurityEntrySet = pe.SecurityOffset != 0 || pe.SecuritySize != 0;
  if (layout.SecurityEntrySet && WellFormedTable(bytes, size, pe)) {
    layout.LogicalEnd = pe.SecurityOffset;
    layout.CertificateSize = pe.SecuritySize;
  }
  return layout;
}

bool SelfCheck::DigestMatches(ByteSource& bytes, const ImageLayout& layout) {
  if (layout.LogicalEnd < kTrailerSize) return false;
  const uint32_t hashed = layout.LogicalEnd - kDigestSize;
  Md5Stream md5;
  uint32_t at = 0;
  if (layout.CertificateSize != 0) {
    // The fields in file order (the data directory follows CheckSum), each
    // hashed as the zeros pack wrote.
    static const unsigned char kZeros[8] = {0};
    const uint32_t starts[2] = {layout.CheckSumOffset, layout.SecurityEntryOffset};
    const uint32_t lengths[2] = {4, 8};
    for (int i = 0; i < 2; ++i) {
      const uint32_t start = starts[i] < hashed ? starts[i] : hashed;
      const uint32_t end = hashed - start < lengths[i] ? hashed : start + lengths[i];
      if (!HashRange(bytes, md5, at, start)) return false;
      md5.Update(kZeros, end - start);
      at = end;
    }
  }
  if (!HashRange(bytes, md5, at, hashed)) return false;
  unsigned char computed[kDigestSize];
  if (!md5.Ok() || !md5.Final(computed)) return false;
  const unsigned char* stored = bytes.Window(hashed, kDigestSize);
  return stored && memcmp(computed, stored, kDigestSize) == 0;
}
