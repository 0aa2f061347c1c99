// String table blocks, read and written.
#include "pe/string_table.h"

#include "pe/pe_error.h"
#include "pe/pe_headers.h"

bool ReadStringBlock(const std::vector<unsigned char>& block, std::vector<std::u16string>& out) {
  out.assign(kStringsPerBlock, std::u16string());
  size_t at = 0;
  for (uint32_t i = 0; i < kStringsPerBlock; ++i) {
    if (at + 2 > block.size()) return false;
    const size_t length = PeLoad16(&block[at]);
    at += 2;
    if (block.size() - at < 2 * length) return false;
    for (size_t k = 0; k < length; ++k, at += 2)
      out[i] += static_cast<char16_t>(PeLoad16(&block[at]));
  }
  return true;
}

std::vector<unsigned char> BuildStringBlock(const std::vector<std::u16string>& strings) {
  std::vector<unsigned char> out;
  for (uint32_t i = 0; i < kStringsPerBlock; ++i) {
    const std::u16string text = i < strings.size() ? strings[i] : std::u16string();
    if (text.size() > 0xFFFF) throw PeError("a string resource is longer than 65535 units");
    out.push_back(static_cast<unsigned char>(text.size()));
    out.push_back(static_cast<unsigned char>(text.size() >> 8));
    for (char16_t unit : text) {
      out.push_back(static_cast<unsigned char>(unit));
      out.push_back(static_cast<unsigned char>(unit >> 8));
    }
  }
  return out;
}
