// Test support for the LZMA decoder: liblzma as the reference encoder.
#include "tests/lzma/lzma_test_support.h"

#include <lzma.h>
#include <stdio.h>

#include <stdexcept>

#include "lzma/lzma_decoder.h"

Encoded EncodeRaw(const Bytes& data, const EncodeOptions& options) {
  lzma_options_lzma lzma;
  if (lzma_lzma_preset(&lzma, options.preset)) throw std::runtime_error("bad preset");
  lzma.lc = options.lc;
  lzma.lp = options.lp;
  lzma.pb = options.pb;
  lzma.dict_size = options.dictionary;
  lzma_filter filters[3];
  size_t n = 0;
  if (options.x86) filters[n++] = {LZMA_FILTER_X86, 0};
  if (options.endMarker) {
    filters[n++] = {LZMA_FILTER_LZMA1, &lzma};
  } else {
    lzma.ext_flags = 0;
    lzma.ext_size_low = static_cast<uint32_t>(data.size());
    lzma.ext_size_high = static_cast<uint32_t>(static_cast<uint64_t>(data.size()) >> 32);
    filters[n++] = {LZMA_FILTER_LZMA1EXT, &lzma};
  }
  filters[n] = {LZMA_VLI_UNKNOWN, 0};

  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) throw std::runtime_error("encoder refused");
  Encoded e;
  e.stream.resize(data.size() + data.size() / 2 + 4096);
  strm.next_in = data.data();
  strm.avail_in = data.size();
  strm.next_out = e.stream.data();
  strm.avail_out = e.stream.size();
  const lzma_ret r = lzma_code(&strm, LZMA_FINISH);
  e.stream.resize(e.stream.size() - strm.avail_out);
  lzma_end(&strm);
  if (r != LZMA_STREAM_END) throw std::runtime_error("encoding failed");
  e.properties[0] = static_cast<unsigned char>((options.pb * 5 + options.lp) * 9 + options.lc);
  for (int i = 0; i < 4; ++i)
    e.properties[1 + i] = static_cast<unsigned char>(options.dictionary >> (8 * i));
  return e;
}

namespace {

uint32_t Next(uint32_t& state) {  // xorshift32
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

}  // namespace

Bytes RandomBytes(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t s = seed | 1;
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(Next(s) >> 24);
  return b;
}

Bytes TextBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {
      "the", "installer", "writes", "every", "file", "of", "tree", "into", "directory",
      "and", "window", "shows", "progress", "while", "bytes", "arrive", "from", "stream",
      "a", "compressed", "solid", "archive", "keeps", "names", "times", "attributes"};
  const size_t count = sizeof kWords / sizeof kWords[0];
  Bytes b;
  uint32_t s = seed | 1;
  while (b.size() < n) {
    const std::string word = kWords[Next(s) % count];
    b.insert(b.end(), word.begin(), word.end());
    const uint32_t r = Next(s) % 16;
    b.push_back(r == 0 ? '\n' : (r == 1 ? ',' : ' '));
  }
  b.resize(n);
  return b;
}

Bytes RunBytes(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i / 1000) % 3 ? 'a' : i % 7);
  return b;
}

Bytes ReadFileBytes(const std::string& path) {
  Bytes b;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return b;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) b.insert(b.end(), buffer, buffer + n);
  fclose(f);
  return b;
}

int DecodeInPieces(const Encoded& e, uint64_t unpackSize, size_t inPiece, size_t outPiece,
                   Bytes* out, uint32_t maxDictionary) {
  LzmaDecoder d;
  int status = LzmaDecoderInit(&d, e.properties, maxDictionary, e.stream.size(), unpackSize);
  out->clear();
  if (status != kLzmaOk) return status;
  size_t offset = 0;
  unsigned char buffer[65536];
  // Bounded: every call with room on both sides moves at least one side.
  for (size_t calls = 0; status == kLzmaOk; ++calls) {
    size_t in = e.stream.size() - offset;
    if (in > inPiece) in = inPiece;
    size_t written = outPiece < sizeof buffer ? outPiece : sizeof buffer;
    status = LzmaDecoderRun(&d, e.stream.data() + offset, &in, buffer, &written);
    offset += in;
    out->insert(out->end(), buffer, buffer + written);
    if (status == kLzmaOk && in == 0 && written == 0) {
      status = -1;  // stalled
      break;
    }
    if (calls > 100000000) break;
  }
  LzmaDecoderFree(&d);
  return status;
}
