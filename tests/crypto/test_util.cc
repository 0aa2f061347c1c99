// Small helpers shared by the crypto tests.
#include "tests/crypto/test_util.h"

#include <stdlib.h>

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t k = 0; k < n; ++k) {
    text += kDigits[bytes[k] >> 4];
    text += kDigits[bytes[k] & 15];
  }
  return text;
}

std::vector<unsigned char> Unhex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (size_t k = 0; k + 1 < hex.size(); k += 2)
    bytes.push_back(
        static_cast<unsigned char>(strtoul(hex.substr(k, 2).c_str(), 0, 16)));
  return bytes;
}

std::vector<unsigned char> Pattern(size_t n, uint32_t seed) {
  std::vector<unsigned char> bytes(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t k = 0; k < n; ++k) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[k] = static_cast<unsigned char>(x >> 24);
  }
  return bytes;
}
