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

// A PE image counts when its headers lie in the file's first window and its
// optional header holds the Security entry.
PeFields ReadPeFields(ImageBytes& bytes, uint32_t size) {
  PeFields pe = {false, 0, 0, 0, 0, 0};
  const uint32_t first = size < SelfCheck::kWindow ? size : SelfCheck::kWindow;
  PeHeaders headers;
  if (first == 0 || !headers.Read(bytes.Window(0, first), first) ||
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
bool WellFormedTable(ImageBytes& bytes, uint32_t size, const PeFields& pe) {
  const uint64_t offset = pe.SecurityOffset;
  if (offset % SelfCheck::kCertificateAlignment != 0 || offset < pe.HeadersEnd) return false;
  if (pe.SecuritySize < kCertificateHeaderSize || offset + pe.SecuritySize != size) return false;
  const unsigned char* header = bytes.Window(pe.SecurityOffset, kCertificateHeaderSize);
  return LoadLE32(header) == pe.SecuritySize &&
         LoadLE16(header + 4) == SelfCheck::kCertificateRevision;
}

// Feeds bytes [from, to) of the file to md5.
void HashRange(ImageBytes& bytes, Md5Stream& md5, uint32_t from, uint32_t to) {
  while (from < to) {
    const uint32_t n = to - from < SelfCheck::kWindow ? to - from : SelfCheck::kWindow;
    md5.Update(bytes.Window(from, n), n);
    from += n;
  }
}

}  // namespace

ImageLayout SelfCheck::Layout(ImageBytes& bytes, uint32_t size) {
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

bool SelfCheck::DigestMatches(ImageBytes& bytes, const ImageLayout& layout) {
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
      HashRange(bytes, md5, at, start);
      md5.Update(kZeros, end - start);
      at = end;
    }
  }
  HashRange(bytes, md5, at, hashed);
  unsigned char computed[kDigestSize];
  if (!md5.Ok() || !md5.Final(computed)) return false;
  return memcmp(computed, bytes.Window(hashed, kDigestSize), kDigestSize) == 0;
}
