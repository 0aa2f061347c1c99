// SelfCheck: the installer's integrity check, the one rule shared by the stub
// and the tool. A signing tool appends an Authenticode certificate table to a
// packed installer and changes two fields of its PE optional header; the
// check judges such a file as it was packed: it ends where the table starts,
// and CheckSum and the Security directory entry read as zero.
#ifndef QLM_ARCHIVE_SELF_CHECK_H
#define QLM_ARCHIVE_SELF_CHECK_H

#include <stdint.h>

#include "archive/byte_source.h"

// What the PE headers say about the end of the installer.
struct ImageLayout {
  uint32_t LogicalEnd;           // where the certificate table starts, else the file size
  uint32_t CertificateSize;      // size of that table; 0 when the file carries none
  bool SecurityEntrySet;         // the Security entry is not zero (well formed or not)
  uint32_t CheckSumOffset;       // file offsets of the two fields a signer changes;
  uint32_t SecurityEntryOffset;  // 0 when the headers are not a PE image that has them
};

class SelfCheck {
 public:
  // The most bytes hashed from one window: a source of this capacity hashes
  // the file one read per MiB.
  static const uint32_t kWindow = 1u << 20;
  static const uint32_t kCertificateAlignment = 8;
  static const uint16_t kCertificateRevision = 0x0200;

  // Reads the PE headers of a file of size bytes (they count when they lie
  // in its first kWindow bytes, or the source's capacity if smaller). The
  // table counts only when it is well formed: the Security entry's offset
  // 8-byte aligned and past the headers, its WIN_CERTIFICATE length equal
  // to the entry's size, its
  // revision 0x0200, and its end the end of the file. Anything else (no PE
  // image, garbage headers, a damaged entry) is an unsigned file whose
  // logical end is its size, and so is a file whose headers cannot be read.
  // Never reads outside [0, size), size at most bytes.Size().
  static ImageLayout Layout(ByteSource& bytes, uint32_t size);

  // True when the logical end leaves room for the trailer and the 16 bytes
  // before it are the MD5 of everything before them, with CheckSum and the
  // Security entry read as zero when the file carries a certificate table.
  // A read that fails makes it false (after the source's Unreadable).
  static bool DigestMatches(ByteSource& bytes, const ImageLayout& layout);
};

#endif
