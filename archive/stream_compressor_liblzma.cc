// StreamCompressor over liblzma's raw encoder.
#include "archive/stream_compressor.h"

#include <lzma.h>

#include <stdexcept>
#include <vector>

#include "archive/archive_writer.h"

namespace {

const size_t kOutputWindow = 1 << 16;
const uint32_t kMinDictionary = 4096;

// The level's dictionary, but no larger than the data (rounded up to 4 KiB):
// the stub's window is never larger than the stream needs.
uint32_t ChooseDictionary(uint32_t levelDictionary, uint32_t wanted, uint64_t totalSize) {
  uint64_t d = wanted ? wanted : levelDictionary;
  const uint64_t needed = (totalSize + kMinDictionary - 1) / kMinDictionary * kMinDictionary;
  if (d > needed) d = needed;
  if (d < kMinDictionary) d = kMinDictionary;
  return static_cast<uint32_t>(d);
}

// liblzma's options for choice, for totalSize bytes.
lzma_options_lzma Options(const CompressionChoice& choice, uint64_t totalSize) {
  lzma_options_lzma options;
  const uint32_t preset = choice.Level | (choice.Extreme ? LZMA_PRESET_EXTREME : 0);
  if (choice.Level > 9 || lzma_lzma_preset(&options, preset))
    throw std::runtime_error("compression level must be 0 to 9");
  if (choice.Lc > 4 || choice.Lp > 4 || choice.Pb > 4 || choice.Lc + choice.Lp > 4)
    throw std::runtime_error("literal settings out of range");
  if (choice.NiceLength != 0 && (choice.NiceLength < 8 || choice.NiceLength > 273))
    throw std::runtime_error("nice length out of range");
  options.dict_size = ChooseDictionary(options.dict_size, choice.Dictionary, totalSize);
  options.lc = choice.Lc;
  options.lp = choice.Lp;
  options.pb = choice.Pb;
  if (choice.NiceLength != 0) options.nice_len = choice.NiceLength;
  return options;
}

}  // namespace

class StreamCompressor::Encoder {
 public:
  lzma_stream stream = LZMA_STREAM_INIT;
  std::vector<unsigned char> window = std::vector<unsigned char>(kOutputWindow);
  ~Encoder() { lzma_end(&stream); }
};

bool StreamCompressor::Available() { return true; }

uint64_t CompressedSize(const CompressionChoice& choice, const void* data, size_t n) {
  lzma_options_lzma options = Options(choice, n);
  lzma_filter filters[3];
  size_t k = 0;
  if (choice.X86) filters[k++] = {LZMA_FILTER_X86, nullptr};
  filters[k++] = {LZMA_FILTER_LZMA1, &options};
  filters[k] = {LZMA_VLI_UNKNOWN, nullptr};
  std::vector<uint8_t> out(n + n / 16 + 64);
  size_t written = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, static_cast<const uint8_t*>(data), n, out.data(),
                             &written, out.size()) != LZMA_OK)
    return n;
  return written;
}

uint64_t CompressedSampleSize(const void* data, size_t n) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 0)) return n;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> out(n + n / 16 + 64);
  size_t written = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, static_cast<const uint8_t*>(data), n, out.data(),
                             &written, out.size()) != LZMA_OK)
    return n;
  return written;
}

StreamCompressor::StreamCompressor(const CompressionChoice& choice, uint64_t totalSize,
                                   PackOutput& output)
    : encoder_(new Encoder), output_(output), written_(0) {
  lzma_options_lzma options = Options(choice, totalSize);
  // The size is known to the reader: no end marker.
  options.ext_flags = 0;
  options.ext_size_low = static_cast<uint32_t>(totalSize);
  options.ext_size_high = static_cast<uint32_t>(totalSize >> 32);
  lzma_filter filters[3];
  size_t n = 0;
  if (choice.X86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA1EXT, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  if (lzma_raw_encoder(&encoder_->stream, filters) != LZMA_OK)
    throw std::runtime_error("cannot start the LZMA encoder (out of memory?)");
  properties_ = static_cast<unsigned char>((options.pb * 5 + options.lp) * 9 + options.lc);
  dictionary_ = options.dict_size;
}

StreamCompressor::~StreamCompressor() {}

void StreamCompressor::Write(const void* data, size_t n) {
  lzma_stream& s = encoder_->stream;
  s.next_in = static_cast<const uint8_t*>(data);
  s.avail_in = n;
  while (s.avail_in > 0) {
    s.next_out = encoder_->window.data();
    s.avail_out = encoder_->window.size();
    if (lzma_code(&s, LZMA_RUN) != LZMA_OK) throw std::runtime_error("LZMA encoding failed");
    const size_t produced = encoder_->window.size() - s.avail_out;
    output_.Write(encoder_->window.data(), produced);
    written_ += produced;
  }
}

void StreamCompressor::Finish() {
  lzma_stream& s = encoder_->stream;
  s.next_in = nullptr;
  s.avail_in = 0;
  for (;;) {
    s.next_out = encoder_->window.data();
    s.avail_out = encoder_->window.size();
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    if (r != LZMA_OK && r != LZMA_STREAM_END) throw std::runtime_error("LZMA encoding failed");
    const size_t produced = encoder_->window.size() - s.avail_out;
    output_.Write(encoder_->window.data(), produced);
    written_ += produced;
    if (r == LZMA_STREAM_END) return;
  }
}
