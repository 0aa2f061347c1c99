// KeyMaterial: secure random or seeded derivation.
#include "cli/key_material.h"

#include "archive/archive_format.h"
#include "cli/platform/secure_random.h"
#include "cli/tool_error.h"
#include "crypto/crypto_streams.h"

namespace {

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
  FillSecureRandom(bytes, sizeof bytes);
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
