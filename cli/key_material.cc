// KeyMaterial: secure random or seeded derivation.
#include "cli/key_material.h"

#include <errno.h>
#include <sys/random.h>

#include "archive/archive_format.h"
#include "cli/tool_error.h"
#include "crypto/crypto_streams.h"

namespace {

void FillRandom(unsigned char* out, size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowErrno("getrandom", "no secure random source");
    out += got;
    n -= static_cast<size_t>(got);
  }
}

// Block counter of MD5(seed || LE32(counter)).
void SeedBlock(const std::string& seed, uint32_t counter, unsigned char* digest) {
  Md5Stream md5;
  unsigned char word[4];
  StoreLE32(word, counter);
  md5.Update(seed.data(), seed.size());
  md5.Update(word, sizeof word);
  if (!md5.Ok() || !md5.Final(digest)) throw ToolError("--reproducible", "MD5 failed");
}

}  // namespace

KeyMaterial RandomKeyMaterial() {
  unsigned char bytes[4 + kDataKeyLength];
  FillRandom(bytes, sizeof bytes);
  KeyMaterial result;
  result.StreamMask = LoadLE32(bytes);
  result.DataKey.assign(reinterpret_cast<char*>(bytes + 4), kDataKeyLength);
  return result;
}

KeyMaterial SeededKeyMaterial(const std::string& seed) {
  unsigned char block[16];
  SeedBlock(seed, 0, block);
  KeyMaterial result;
  result.StreamMask = LoadLE32(block);
  for (uint32_t counter = 1; result.DataKey.size() < kDataKeyLength; ++counter) {
    SeedBlock(seed, counter, block);
    result.DataKey.append(reinterpret_cast<char*>(block), sizeof block);
  }
  result.DataKey.resize(kDataKeyLength);
  return result;
}
