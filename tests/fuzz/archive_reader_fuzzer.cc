// libFuzzer target over the archive reader and the decoding of compressed
// contents (one stream or blocks): arbitrary bytes, with the trailing digest
// made to match so that the structural checks are reached, walked exactly as
// the stub walks them. A read outside the input, or any refusal other than
// the integrity message (or running out of memory), is a finding.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "archive/archive_reader.h"
#include "archive/compressed_contents.h"
#include "crypto/crypto_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"
#include "support/kv_string_list.h"

namespace {

const uint32_t kChunk = 1 << 16;

// Touches every byte of a file's contents, as extraction would.
unsigned TouchContents(const unsigned char* data, uint32_t size) {
  unsigned sum = 0;
  for (uint32_t i = 0; i < size; ++i) sum += data[i];
  return sum;
}

void Walk(const unsigned char* file, uint32_t size) {
  ArchiveReader reader(file, size);
  reader.CheckDigest();
  reader.ReadHeader();
  KV_String installDir, product, key, program, name;
  KV_StringList dirs;
  reader.ReadSettings(installDir, product, key, program, dirs);
  reader.ValidateFileTable(key);
  volatile unsigned sink = 0;
  std::unique_ptr<CompressedContents> packed;
  if (reader.IsCompressed()) packed.reset(new CompressedContents(file, reader.Compressed(), key));
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunk]);
  for (uint32_t i = 0; i < reader.Settings().FileCount; ++i) {
    FileEntry entry;
    reader.ReadFileRecord(key, name, entry);
    if (!packed) {
      sink = sink + TouchContents(reader.FileData(entry), entry.DataSize);
      continue;
    }
    // In chunks, as the stub's extraction loop reads them.
    for (uint32_t left = entry.DataSize; left > 0;) {
      const uint32_t n = left < kChunk ? left : kChunk;
      packed->Read(chunk.get(), n);
      sink = sink + TouchContents(chunk.get(), n);
      left -= n;
    }
  }
  if (packed) packed->Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  // An exact-size copy, so that one byte past the end is caught.
  std::unique_ptr<unsigned char[]> file(new unsigned char[size ? size : 1]);
  if (size) memcpy(file.get(), data, size);
  if (size >= 16) Md5Digest(file.get(), uint32_t(size - 16), file.get() + size - 16);
  try {
    Walk(file.get(), uint32_t(size));
  } catch (const KV_Exception& e) {
    const bool memory = e.Code() == KV_ErrMemory;
    if (!memory && (e.MessageText() == 0 || strcmp(e.MessageText(), kIntegrityMessage) != 0)) abort();
  }
  return 0;
}
