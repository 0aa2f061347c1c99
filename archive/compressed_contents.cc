// CompressedContents: per block, decrypt a piece and decode it, or decrypt
// a stored block straight into the caller's buffer; then the next block.
#include "archive/compressed_contents.h"

#include <stdlib.h>

#include "archive/byte_source.h"

#include "support/kv_exception.h"
#include "support/kv_string.h"

namespace {

const uint32_t kPieceSize = 1 << 16;

}  // namespace

CompressedContents::CompressedContents(ByteSource& source, const CompressedStreamInfo& stream,
                                       const KV_String& dataKey)
    : bytes_(source),
      stream_(stream),
      blocks_(stream.Version == kBlocksVersion ? stream.BlockCount : 1),
      nextBlock_(0),
      open_(false),
      stored_(false),
      unread_(0),
      next_(0),
      left_(0),
      rc4_(dataKey.Text(), static_cast<uint32_t>(dataKey.Length())),
      buffer_(0),
      ranges_(0),
      sourceReady_(false) {
  if (!rc4_.Ok()) RaiseMessage(kIntegrityMessage);
  buffer_ = static_cast<unsigned char*>(malloc(kPieceSize));
  if (!buffer_) RaiseError(KV_ErrMemory);
}

CompressedContents::~CompressedContents() {
  if (sourceReady_) LzmaSourceClose(&source_);
  free(buffer_);
  free(ranges_);
}

int CompressedContents::FillPiece(void* context, const unsigned char** data, size_t* size) {
  CompressedContents* self = static_cast<CompressedContents*>(context);
  const uint32_t n = self->left_ < kPieceSize ? self->left_ : kPieceSize;
  if (n && !self->bytes_.ReadAside(self->next_, self->buffer_, n)) return 0;
  if (n && !self->rc4_.Process(self->buffer_, self->buffer_, n)) return 0;
  self->next_ += n;
  self->left_ -= n;
  *data = self->buffer_;
  *size = n;
  return 1;
}

void CompressedContents::Fail(int status) {
  if (status == kLzmaNoMemory) RaiseError(KV_ErrMemory);
  RaiseMessage(kIntegrityMessage);
}

void CompressedContents::OpenBlock() {
  if (nextBlock_ >= blocks_) Fail(kLzmaCorrupt);  // more bytes asked for than the blocks hold
  BlockInfo block;
  if (!StreamBlock(bytes_, stream_, nextBlock_++, block)) Fail(kLzmaCorrupt);
  open_ = true;
  stored_ = block.Coding == kCodingStored;
  unread_ = block.UncompressedSize;
  next_ = block.StreamOffset;
  left_ = block.StreamSize;
  if (stored_) return;
  LzmaStreamInfo info;
  info.properties[0] = static_cast<unsigned char>(block.Coding & kCodingPropertiesMask);
  for (int i = 0; i < 4; ++i)
    info.properties[1 + i] = static_cast<unsigned char>(block.Dictionary >> (8 * i));
  info.x86 = (block.Coding & kCodingX86) != 0;
  info.x64 = (block.Coding & kCodingX64) != 0;
  info.packSize = block.StreamSize;
  info.unpackSize = block.UncompressedSize;
  info.maxDictionary = kMaxDictionarySize;
  if (block.Coding & kCodingX64Code) {
    // The stream starts with its code ranges: a count, then the ranges.
    unsigned char count[4];
    TakeStreamBytes(count, 4);
    const uint32_t n = LoadLE32(count);
    if (n - 1 >= kMaxCodeRanges) Fail(kLzmaCorrupt);  // 0 or too many, before the memory
    free(ranges_);
    ranges_ = static_cast<unsigned char*>(malloc(kCodeRangeSize * n));
    if (!ranges_) Fail(kLzmaNoMemory);
    TakeStreamBytes(ranges_, kCodeRangeSize * n);  // fails when the stream is shorter
    if (left_ < kMinCompressedSize || !AreCodeRanges(ranges_, n, block.UncompressedSize))
      Fail(kLzmaCorrupt);
    info.x64Ranges = ranges_;
    info.x64RangeCount = n;
    info.packSize = left_;
  }
  // One decoder for every block: its window grows to the largest needed.
  const int status = sourceReady_ ? LzmaSourceRestart(&source_, &info, FillPiece, this)
                                  : LzmaSourceOpen(&source_, &info, FillPiece, this);
  sourceReady_ = sourceReady_ || status == kLzmaOk;
  if (status != kLzmaOk) Fail(status);
}

void CompressedContents::TakeStreamBytes(unsigned char* out, uint32_t n) {
  if (n > left_ || !bytes_.ReadAside(next_, out, n) || !rc4_.Process(out, out, n))
    Fail(kLzmaCorrupt);
  next_ += n;
  left_ -= n;
}

void CompressedContents::EndBlock() {
  if (!open_) return;
  open_ = false;
  if (unread_ != 0) Fail(kLzmaCorrupt);
  // A stored block's stream is its bytes: all of them were read.
  if (stored_) return;
  const int status = LzmaSourceEnd(&source_);
  if (status != kLzmaFinished) Fail(status);
}

void CompressedContents::Read(void* out, uint32_t n) {
  unsigned char* to = static_cast<unsigned char*>(out);
  while (n > 0) {
    if (unread_ == 0) {
      EndBlock();
      OpenBlock();
      continue;
    }
    const uint32_t take = n < unread_ ? n : unread_;
    if (stored_) {
      TakeStreamBytes(to, take);
    } else {
      const int status = LzmaSourceRead(&source_, to, take);
      if (status != kLzmaOk) Fail(status);
    }
    unread_ -= take;
    to += take;
    n -= take;
  }
}

void CompressedContents::Finish() {
  EndBlock();
  // Blocks not reached hold no bytes (only empty files), but their streams
  // must still end exactly.
  while (nextBlock_ < blocks_) {
    OpenBlock();
    EndBlock();
  }
}
