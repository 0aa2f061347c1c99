// CompressedContents: the file contents of a compressed archive, in table
// order, read from the installer's ByteSource a piece at a time, block after
// block: RC4 under the data key
// (one keystream from the first block's first byte to the last block's last
// byte), then, for an LZMA block, the decoder, which every block reuses. The
// stub and the tool both read through it. Every fault of a stream throws
// KV_Exception with the integrity message (memory exhaustion: KV_ErrMemory).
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
  // stream as the reader checked it (its block table too), in source
  // (which must outlive this). A piece or a block entry that cannot be read
  // ends the contents as damaged, after the source's own report of the
  // failed read.
  CompressedContents(ByteSource& source, const CompressedStreamInfo& stream,
                     const KV_String& dataKey);
  ~CompressedContents();

  // The next n bytes of the blocks' decoded bytes, one block after another.
  void Read(void* out, uint32_t n);
  // Throws unless everything was read and every block's stream ended
  // exactly where its bytes did.
  void Finish();

 private:
  CompressedContents(const CompressedContents&);
  CompressedContents& operator=(const CompressedContents&);
  static int FillPiece(void* context, const unsigned char** data, size_t* size);
  [[noreturn]] void Fail(int status);
  void OpenBlock();  // the next block; throws when there is none
  void EndBlock();   // checks that the current block ended exactly
  // Reads and decrypts the open block's next n stream bytes; throws when
  // the stream has fewer.
  void TakeStreamBytes(unsigned char* out, uint32_t n);

  ByteSource& bytes_;
  CompressedStreamInfo stream_;
  uint32_t blocks_;            // blocks in the table
  uint32_t nextBlock_;
  bool open_;                  // a block is being read
  bool stored_;                // ... and it is stored
  uint32_t unread_;            // its decoded bytes not yet read
  uint32_t next_;              // file offset of its bytes not yet read
  uint32_t left_;
  Rc4Stream rc4_;
  unsigned char* buffer_;      // one decrypted piece
  unsigned char* ranges_;      // the open block's code ranges (kCodingX64Code)
  bool sourceReady_;           // source_ was opened once: it is restarted since
  LzmaSource source_;
};

#endif
