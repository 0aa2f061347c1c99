// CompressedContents: decrypt a piece, decode, repeat.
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
      next_(stream.Offset),
      left_(stream.Size),
      rc4_(dataKey.Text(), static_cast<uint32_t>(dataKey.Length())),
      buffer_(0) {
  if (!rc4_.Ok()) KV_Raise(KV_Exception(kIntegrityMessage));
  buffer_ = static_cast<unsigned char*>(malloc(kPieceSize));
  if (!buffer_) KV_Raise(KV_Exception(KV_ErrMemory, 0));
  LzmaStreamInfo info;
  info.properties[0] = stream.Properties;
  for (int i = 0; i < 4; ++i)
    info.properties[1 + i] = static_cast<unsigned char>(stream.Dictionary >> (8 * i));
  info.x86 = stream.X86;
  info.packSize = stream.Size;
  info.unpackSize = stream.UncompressedSize;
  info.maxDictionary = kMaxDictionarySize;
  const int status = LzmaSourceOpen(&source_, &info, FillPiece, this);
  if (status != kLzmaOk) {
    free(buffer_);
    Fail(status);
  }
}

CompressedContents::~CompressedContents() {
  LzmaSourceClose(&source_);
  free(buffer_);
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
  if (status == kLzmaNoMemory) KV_Raise(KV_Exception(KV_ErrMemory, 0));
  KV_Raise(KV_Exception(kIntegrityMessage));
}

void CompressedContents::Read(void* out, uint32_t n) {
  const int status = LzmaSourceRead(&source_, static_cast<unsigned char*>(out), n);
  if (status != kLzmaOk) Fail(status);
}

void CompressedContents::Finish() {
  const int status = LzmaSourceEnd(&source_);
  if (status != kLzmaFinished) Fail(status);
}
