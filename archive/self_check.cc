// SelfCheck: the PE headers read through the one PE reader (pe/), and the
// digest computed a window at a time.
#include "archive/self_check.h"

#include <string.h>

#include "archive/archive_format.h"
#include "crypto/crypto_streams.h"
#include "pe/pe_headers.h"

namespace {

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

// A PE image counts when its headers lie in the file's first window (of
// SelfCheck::kWindow bytes, as the stub's and the tool's sources lend it)
// and its optional header holds the Security entry.
PeFields ReadPeFields(ByteSource& bytes, uint32_t size) {
  PeFields pe = {false, 0, 0, 0, 0, 0};
  uint32_t first = size < SelfCheck::kWindow ? size : SelfCheck::kWindow;
  if (first > bytes.Capacity()) first = bytes.Capacity();
  const unsigned char* window = first != 0 ? bytes.Window(0, first) : 0;
  PeHeaders headers;
  if (!window || !headers.Read(window, first) ||
      !headers.Directory(kPeSecurityDirectory, pe.SecurityOffset, pe.SecuritySize))
    return pe;
  pe.Valid = true;
  pe.HeadersEnd = headers.SizeOfHeaders() > headers.OptionalEnd() ? headers.SizeOfHeaders()
                                                                  : headers.OptionalEnd();
  pe.CheckSumOffset = headers.CheckSumOffset();
  pe.SecurityEntryOffset = headers.DirectoryOffset() + 8 * kPeSecurityDirectory;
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
