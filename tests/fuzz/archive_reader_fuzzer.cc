// libFuzzer target over the archive reader and the decoding of compressed
// contents (one stream or blocks): arbitrary bytes, with the trailing digest
// made to match so that the structural checks are reached, walked exactly as
// the stub walks them. A read outside the input, contents of a checked
// record that the source refuses to read, or any refusal other than the
// integrity message (or running out of memory), is a finding.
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

// Reads every byte of a file's contents, a chunk at a time, as extraction
// would.
unsigned TouchContents(ByteSource& source, uint64_t offset, uint32_t size) {
  unsigned char chunk[4096];
  unsigned sum = 0;
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = size - done < sizeof chunk ? size - done : sizeof chunk;
    if (offset + done > 0xFFFFFFFFu || !source.ReadAside(uint32_t(offset + done), chunk, n))
      abort();
    for (uint32_t i = 0; i < n; ++i) sum += chunk[i];
    done += n;
  }
  return sum;
}

void Walk(const unsigned char* file, uint32_t size) {
  MemoryBytes source(file, size);
  ArchiveReader reader(source);
  reader.CheckDigest();
  reader.ReadHeader();
  KV_String installDir, product, key, program, name;
  KV_StringList dirs;
  reader.ReadSettings(installDir, product, key, program, dirs);
  reader.ValidateFileTable(key);
  volatile unsigned sink = 0;
  std::unique_ptr<CompressedContents> packed;
  if (reader.IsCompressed()) packed.reset(new CompressedContents(source, reader.Compressed(), key));
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunk]);
  for (uint32_t i = 0; i < reader.Settings().FileCount; ++i) {
    FileEntry entry;
    reader.ReadFileRecord(key, name, entry);
    if (!packed) {
      sink = sink + TouchContents(source, reader.FileDataOffset(entry), entry.DataSize);
      continue;
    }
    // In chunks, as the stub's extraction loop reads them.
    for (uint32_t left = entry.DataSize; left > 0;) {
      const uint32_t n = left < kChunk ? left : kChunk;
      packed->Read(chunk.get(), n);
      for (uint32_t k = 0; k < n; ++k) sink = sink + chunk[k];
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
