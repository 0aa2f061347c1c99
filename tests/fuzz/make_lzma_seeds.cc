// Writes the seed corpus of the LZMA decoder fuzzer: liblzma streams of a
// few inputs, without a filter or with the x86 or the x64 filter, each
// behind the eight bytes that the fuzzer reads its settings from.
#include <lzma.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "archive/x64_filter_encoder.h"

namespace {

enum Filter { kNone, kX86, kX64 };

bool WriteSeed(const std::string& path, std::string data, uint32_t lc, uint32_t lp, uint32_t pb,
               Filter filter, unsigned dictionaryCode, unsigned char piece) {
  if (filter == kX64 && !data.empty())
    X64FilterEncode(reinterpret_cast<unsigned char*>(&data[0]), data.size());
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  options.dict_size = 4096u << dictionaryCode;
  lzma_filter filters[3];
  size_t n = 0;
  if (filter == kX86) filters[n++] = {LZMA_FILTER_X86, 0};
  filters[n++] = {LZMA_FILTER_LZMA1, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, 0};
  std::vector<unsigned char> stream(data.size() * 2 + 1024);
  size_t out = 0;
  if (lzma_raw_buffer_encode(filters, 0, reinterpret_cast<const uint8_t*>(data.data()),
                             data.size(), stream.data(), &out, stream.size()) != LZMA_OK)
    return false;
  // The output size is stored as hi * 256 + lo, times (1 + byte 4 & 63).
  const size_t size = data.size();
  unsigned multiplier = 1;
  while (size / multiplier > 0xFFFF || size % multiplier) ++multiplier;
  const size_t base = size / multiplier;
  const unsigned char header[8] = {
      static_cast<unsigned char>((pb * 5 + lp) * 9 + lc), static_cast<unsigned char>(dictionaryCode),
      static_cast<unsigned char>(base >> 8), static_cast<unsigned char>(base),
      static_cast<unsigned char>((multiplier - 1) | (filter == kX86 ? 0x80 : 0) |
                                 (filter == kX64 ? 0x40 : 0)), piece, 0, 200};
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(header, 1, 8, f) == 8 && fwrite(stream.data(), 1, out, f) == out;
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_lzma_seeds <directory>\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  std::string text;
  for (int i = 0; i < 600; ++i) text += "every file of the tree, " + std::to_string(i * 37 % 101) + "\n";
  std::string code;
  for (int i = 0; i < 3000; ++i) {
    code += static_cast<char>(i % 5 ? 0x90 + i % 7 : 0xE8);
    code += static_cast<char>(i * 13);
    code += static_cast<char>(i % 3 ? 0x00 : 0xFF);
  }
  // x86-64 code: calls, conditional jumps and RIP-relative loads.
  std::string code64;
  const char pieces[][4] = {{'\xE8', 0, 0, 0}, {'\x0F', '\x84', 0, 0}, {'\x48', '\x8B', '\x05', 0},
                            {'\xFF', '\x15', 0, 0}, {'\x48', '\x8D', '\x0D', 0}};
  const int lengths[] = {1, 2, 3, 2, 3};
  for (int i = 0; i < 2000; ++i) {
    code64.append(pieces[i % 5], lengths[i % 5]);
    const int target = (i * 977) % 40000 - 20000;
    for (int k = 0; k < 4; ++k) code64 += static_cast<char>(target >> (8 * k));
    code64 += static_cast<char>(0x90 + i % 3);
  }
  bool ok = WriteSeed(dir + "empty", "", 3, 0, 2, kNone, 0, 1) &&
            WriteSeed(dir + "one", "x", 3, 0, 2, kNone, 0, 96) &&
            WriteSeed(dir + "text", text, 3, 0, 2, kNone, 0, 13) &&
            WriteSeed(dir + "text-lp", text, 0, 2, 1, kNone, 1, 64) &&
            WriteSeed(dir + "code-x86", code, 3, 0, 2, kX86, 0, 7) &&
            WriteSeed(dir + "code", code, 1, 1, 0, kNone, 2, 50) &&
            WriteSeed(dir + "code-x64", code64, 1, 0, 0, kX64, 1, 11);
  if (!ok) {
    fprintf(stderr, "make_lzma_seeds: cannot write the seeds\n");
    return 1;
  }
  return 0;
}
