// LZMA decoding throughput: our LzmaSource against liblzma's raw decoder on
// the same stream (liblzma made it), interleaved repetitions, medians.
// Inputs: the files named on the command line, concatenated (a mix of
// executables and text is typical of an installer, or one block of one); with
// --x86 the stream is filtered for x86 code, --literals LC,LP,PB sets the
// literal coder (level 9's otherwise). Prints MB/s of output and the ratio
// ours/liblzma.
#include <lzma.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lzma/lzma_source.h"

namespace {

typedef std::vector<unsigned char> Bytes;
const int kRepetitions = 7;

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool ReadFile(const char* path, Bytes& out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  unsigned char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  fclose(f);
  return true;
}

void Filters(lzma_options_lzma* options, bool x86, lzma_filter* filters) {
  size_t n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, 0};
  filters[n++] = {LZMA_FILTER_LZMA1, options};
  filters[n] = {LZMA_VLI_UNKNOWN, 0};
}

struct Piece {
  const Bytes* stream;
  size_t offset;
};

int Fill(void* context, const unsigned char** data, size_t* size) {
  Piece* p = static_cast<Piece*>(context);
  size_t n = p->stream->size() - p->offset;
  if (n > (1 << 16)) n = 1 << 16;  // the pieces an installer decrypts at a time
  *data = p->stream->data() + p->offset;
  *size = n;
  p->offset += n;
  return 1;
}

bool OurDecode(const Bytes& stream, const unsigned char* properties, bool x86, Bytes& out) {
  LzmaStreamInfo info;
  memcpy(info.properties, properties, 5);
  info.x86 = x86;
  info.x64 = 0;
  info.packSize = stream.size();
  info.unpackSize = out.size();
  info.maxDictionary = 1u << 28;
  Piece piece = {&stream, 0};
  LzmaSource s;
  if (LzmaSourceOpen(&s, &info, Fill, &piece) != kLzmaOk) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < out.size(); at += 1 << 16) {
    const size_t n = std::min<size_t>(1 << 16, out.size() - at);
    ok = LzmaSourceRead(&s, out.data() + at, n) == kLzmaOk;
  }
  ok = ok && LzmaSourceEnd(&s) == kLzmaFinished;
  LzmaSourceClose(&s);
  return ok;
}

bool LiblzmaDecode(const Bytes& stream, lzma_options_lzma* options, bool x86, Bytes& out) {
  lzma_filter filters[3];
  Filters(options, x86, filters);
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) return false;
  strm.next_in = stream.data();
  strm.avail_in = stream.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const lzma_ret r = lzma_code(&strm, LZMA_FINISH);
  const bool ok = (r == LZMA_STREAM_END || r == LZMA_OK) && strm.avail_out == 0;
  lzma_end(&strm);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool x86 = false;
  unsigned lc = 3, lp = 0, pb = 2;
  Bytes data;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--x86")) {
      x86 = true;
    } else if (!strcmp(argv[i], "--literals") && i + 1 < argc) {
      if (sscanf(argv[++i], "%u,%u,%u", &lc, &lp, &pb) != 3 || lc + lp > 4 || pb > 4) {
        fprintf(stderr, "lzma_bench: --literals LC,LP,PB\n");
        return 2;
      }
    } else if (!ReadFile(argv[i], data)) {
      fprintf(stderr, "lzma_bench: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  if (data.empty()) {
    fprintf(stderr, "usage: lzma_bench [--x86] [--literals LC,LP,PB] file...\n");
    return 2;
  }
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 9);
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  lzma_filter filters[3];
  Filters(&options, x86, filters);
  Bytes stream(data.size() + data.size() / 2 + 65536);
  size_t packed = 0;
  if (lzma_raw_buffer_encode(filters, 0, data.data(), data.size(), stream.data(), &packed,
                             stream.size()) != LZMA_OK) {
    fprintf(stderr, "lzma_bench: encoding failed\n");
    return 1;
  }
  stream.resize(packed);
  const unsigned char properties[5] = {
      static_cast<unsigned char>((options.pb * 5 + options.lp) * 9 + options.lc),
      static_cast<unsigned char>(options.dict_size), static_cast<unsigned char>(options.dict_size >> 8),
      static_cast<unsigned char>(options.dict_size >> 16),
      static_cast<unsigned char>(options.dict_size >> 24)};

  Bytes ours(data.size()), theirs(data.size());
  std::vector<double> ourTimes, theirTimes;
  for (int r = 0; r < kRepetitions; ++r) {
    double t = Now();
    if (!OurDecode(stream, properties, x86, ours)) {
      fprintf(stderr, "lzma_bench: our decoder failed\n");
      return 1;
    }
    ourTimes.push_back(Now() - t);
    t = Now();
    if (!LiblzmaDecode(stream, &options, x86, theirs)) {
      fprintf(stderr, "lzma_bench: liblzma failed\n");
      return 1;
    }
    theirTimes.push_back(Now() - t);
  }
  if (ours != data || theirs != data) {
    fprintf(stderr, "lzma_bench: decoded bytes differ from the input\n");
    return 1;
  }
  const double mb = data.size() / 1e6;
  const double our = mb / Median(ourTimes), their = mb / Median(theirTimes);
  printf("input %.1f MB, stream %.1f MB%s, %d repetitions, medians\n", mb, stream.size() / 1e6,
         x86 ? " (x86 filter)" : "", kRepetitions);
  printf("%-10s %10s\n", "decoder", "MB/s");
  printf("%-10s %10.1f\n", "quillmar", our);
  printf("%-10s %10.1f\n", "liblzma", their);
  printf("ratio quillmar/liblzma: %.2f (target >= 0.90)\n", our / their);
  return 0;
}
