// Writes the seed corpus of the LZMA decoder fuzzer: liblzma streams of a
// few inputs, with and without the x86 filter, each behind the eight bytes
// that the fuzzer reads its settings from.
#include <lzma.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

bool WriteSeed(const std::string& path, const std::string& data, uint32_t lc, uint32_t lp,
               uint32_t pb, bool x86, unsigned dictionaryCode, unsigned char piece) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  options.dict_size = 4096u << dictionaryCode;
  lzma_filter filters[3];
  size_t n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, 0};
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
      static_cast<unsigned char>((multiplier - 1) | (x86 ? 0x80 : 0)), piece, 0, 200};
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
  bool ok = WriteSeed(dir + "empty", "", 3, 0, 2, false, 0, 1) &&
            WriteSeed(dir + "one", "x", 3, 0, 2, false, 0, 96) &&
            WriteSeed(dir + "text", text, 3, 0, 2, false, 0, 13) &&
            WriteSeed(dir + "text-lp", text, 0, 2, 1, false, 1, 64) &&
            WriteSeed(dir + "code-x86", code, 3, 0, 2, true, 0, 7) &&
            WriteSeed(dir + "code", code, 1, 1, 0, false, 2, 50);
  if (!ok) {
    fprintf(stderr, "make_lzma_seeds: cannot write the seeds\n");
    return 1;
  }
  return 0;
}
