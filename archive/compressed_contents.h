// CompressedContents: the file contents of a compressed archive, in table
// order, read from the installer's ByteSource a piece at a time: RC4 under
// the data key (one keystream over the whole stream), then the LZMA
// decoder. The stub and the tool both read through it. Every fault of the stream throws KV_Exception with the
// integrity message (memory exhaustion: KV_ErrMemory).
#ifndef QLM_ARCHIVE_COMPRESSED_CONTENTS_H
#define QLM_ARCHIVE_COMPRESSED_CONTENTS_H

#include <stdint.h>

#include "archive/archive_format.h"
#include "crypto/crypto_streams.h"
#include "lzma/lzma_source.h"

class ByteSource;
class KV_String;

class CompressedContents {
 public:
  // stream as the reader checked it, in source (which must outlive this).
  // A piece that cannot be read ends the stream as damaged, after the
  // source's own report of the failed read.
  CompressedContents(ByteSource& source, const CompressedStreamInfo& stream,
                     const KV_String& dataKey);
  ~CompressedContents();

  // The next n bytes of the decompressed concatenation.
  void Read(void* out, uint32_t n);
  // Throws unless everything was read and the stream ended exactly there.
  void Finish();

 private:
  CompressedContents(const CompressedContents&);
  CompressedContents& operator=(const CompressedContents&);
  static int FillPiece(void* context, const unsigned char** data, size_t* size);
  void Fail(int status);

  ByteSource& bytes_;
  uint32_t next_;              // file offset of the bytes not yet decrypted
  uint32_t left_;
  Rc4Stream rc4_;
  unsigned char* buffer_;      // one decrypted piece
  LzmaSource source_;
};

#endif
