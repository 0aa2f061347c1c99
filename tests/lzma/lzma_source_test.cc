// LzmaSource: the decoder and the x86 filter chained, fed by a callback in
// pieces and read in exact amounts, against liblzma's streams.
#include "lzma/lzma_source.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/x64_filter_encoder.h"
#include "tests/lzma/lzma_test_support.h"

namespace {

struct Feeder {
  const Bytes* stream;
  size_t offset;
  size_t piece;
  size_t limit;  // bytes the callback hands out at most
};

int Fill(void* context, const unsigned char** data, size_t* size) {
  Feeder* f = static_cast<Feeder*>(context);
  size_t n = f->limit - f->offset;
  if (n > f->piece) n = f->piece;
  *data = f->stream->data() + f->offset;
  *size = n;
  f->offset += n;
  return 1;
}

LzmaStreamInfo Info(const Encoded& e, uint64_t unpackSize, bool x86, bool x64 = false) {
  LzmaStreamInfo info;
  memcpy(info.properties, e.properties, sizeof info.properties);
  info.x86 = x86;
  info.x64 = x64;
  info.packSize = e.stream.size();
  info.unpackSize = unpackSize;
  info.maxDictionary = 1u << 28;
  return info;
}

// Reads data.size() bytes in reads of readSize and checks the end.
void ExpectDecodes(const Encoded& e, const Bytes& data, bool x86, size_t piece, size_t readSize,
                   bool x64 = false) {
  Feeder feeder = {&e.stream, 0, piece, e.stream.size()};
  LzmaSource s;
  const LzmaStreamInfo info = Info(e, data.size(), x86, x64);
  ASSERT_EQ(kLzmaOk, LzmaSourceOpen(&s, &info, Fill, &feeder));
  Bytes out(data.size());
  for (size_t at = 0; at < data.size(); at += readSize) {
    const size_t n = data.size() - at < readSize ? data.size() - at : readSize;
    ASSERT_EQ(kLzmaOk, LzmaSourceRead(&s, out.data() + at, n)) << at;
  }
  EXPECT_EQ(kLzmaFinished, LzmaSourceEnd(&s));
  LzmaSourceClose(&s);
  EXPECT_TRUE(out == data);
}

Bytes Executable() {
  Bytes exe = ReadFileBytes(QLM_STUB_X86);
  Bytes dll = ReadFileBytes("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll");
  if (dll.size() > 600000) dll.resize(600000);  // enough code, quicker to encode
  exe.insert(exe.end(), dll.begin(), dll.end());
  return exe;
}

// Data dense in E8/E9 bytes, in every spacing the filter's history tracks,
// with operands ending in 00 and FF.
Bytes BranchDense(size_t n, uint32_t seed) {
  Bytes b = RandomBytes(n, seed);
  const Bytes r = RandomBytes(n, seed + 1);
  for (size_t i = 0; i < n; ++i) {
    const unsigned v = r[i] % 8;
    if (v < 3) b[i] = v == 0 ? 0xE9 : 0xE8;
    else if (v == 3) b[i] = 0x00;
    else if (v == 4) b[i] = 0xFF;
  }
  return b;
}

TEST(LzmaSource, X86FilteredStreamsOfExecutablesAndBranchDenseData) {
  const struct {
    const char* name;
    Bytes data;
  } samples[] = {{"executables", Executable()},
                 {"branch dense", BranchDense(300000, 2)},
                 {"text", TextBytes(100000, 8)},
                 {"empty", Bytes()}};
  for (const auto& sample : samples) {
    for (bool x86 : {false, true}) {
      SCOPED_TRACE(std::string(sample.name) + (x86 ? " x86" : ""));
      EncodeOptions options;
      options.x86 = x86;
      const Encoded e = EncodeRaw(sample.data, options);
      ExpectDecodes(e, sample.data, x86, 1 << 16, 1 << 16);
    }
  }
}

// Short streams: the filter leaves up to four bytes for the end, where they
// stay as they are.
TEST(LzmaSource, X86FilterTailsOfEveryShortLength) {
  for (size_t n = 0; n <= 12; ++n) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE("size " + std::to_string(n) + " seed " + std::to_string(seed));
      const Bytes data = BranchDense(n, seed);
      EncodeOptions options;
      options.x86 = true;
      ExpectDecodes(EncodeRaw(data, options), data, true, 1, 1);
    }
  }
}

// The x64 filter behind the decoder: a program, data dense in E8 bytes, and
// every short length, read in odd amounts through the stage.
TEST(LzmaSource, X64FilteredStreams) {
  const struct {
    const char* name;
    Bytes data;
  } samples[] = {{"executables", Executable()}, {"branch dense", BranchDense(100000, 3)}};
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.name);
    Bytes filtered = sample.data;
    X64FilterEncode(filtered.data(), filtered.size());
    const Encoded e = EncodeRaw(filtered, EncodeOptions());
    for (size_t read : {size_t{1} << 16, size_t{7}, size_t{65537}}) {
      ExpectDecodes(e, sample.data, false, 1000, read, true);
    }
  }
  for (size_t n = 0; n <= 20; ++n) {
    SCOPED_TRACE("size " + std::to_string(n));
    const Bytes data = BranchDense(n, 4);
    Bytes filtered = data;
    if (n) X64FilterEncode(filtered.data(), n);
    ExpectDecodes(EncodeRaw(filtered, EncodeOptions()), data, false, 1, 1, true);
  }
}

TEST(LzmaSource, OddPieceAndReadSizes) {
  const Bytes data = BranchDense(70000, 5);
  EncodeOptions options;
  options.x86 = true;
  const Encoded e = EncodeRaw(data, options);
  const struct { size_t piece, read; } cases[] = {{1, 1}, {3, 65537}, {65536, 7}, {1000, 4}, {64, 5}};
  for (const auto& c : cases) {
    for (bool x86 : {false, true}) {
      SCOPED_TRACE(std::to_string(c.piece) + " " + std::to_string(c.read) + (x86 ? " x86" : ""));
      if (x86) {
        ExpectDecodes(e, data, true, c.piece, c.read);
      } else {
        const Encoded plain = EncodeRaw(data, EncodeOptions());
        ExpectDecodes(plain, data, false, c.piece, c.read);
      }
    }
  }
}

// Reading past the stream, ending before all was read, and a callback that
// runs dry before the declared compressed size all fail.
TEST(LzmaSource, RefusesReadsPastTheEndAndShortInput) {
  const Bytes data = TextBytes(20000, 6);
  for (bool x86 : {false, true}) {
    EncodeOptions options;
    options.x86 = x86;
    const Encoded e = EncodeRaw(data, options);
    const LzmaStreamInfo info = Info(e, data.size(), x86);
    Bytes out(data.size() + 1);
    {
      Feeder feeder = {&e.stream, 0, 100, e.stream.size()};
      LzmaSource s;
      ASSERT_EQ(kLzmaOk, LzmaSourceOpen(&s, &info, Fill, &feeder));
      EXPECT_EQ(kLzmaCorrupt, LzmaSourceRead(&s, out.data(), data.size() + 1));
      LzmaSourceClose(&s);
    }
    {
      Feeder feeder = {&e.stream, 0, 100, e.stream.size()};
      LzmaSource s;
      ASSERT_EQ(kLzmaOk, LzmaSourceOpen(&s, &info, Fill, &feeder));
      ASSERT_EQ(kLzmaOk, LzmaSourceRead(&s, out.data(), data.size() - 1));
      EXPECT_EQ(kLzmaCorrupt, LzmaSourceEnd(&s));
      LzmaSourceClose(&s);
    }
    {
      Feeder feeder = {&e.stream, 0, 100, e.stream.size() - 10};
      LzmaSource s;
      ASSERT_EQ(kLzmaOk, LzmaSourceOpen(&s, &info, Fill, &feeder));
      EXPECT_EQ(kLzmaCorrupt, LzmaSourceRead(&s, out.data(), data.size()));
      LzmaSourceClose(&s);
    }
  }
}

}  // namespace

// One source restarted stream after stream (as a reader of blocks does):
// windows and probability tables that must grow, and smaller ones that
// reuse them; the filter on, off and on again, its state starting afresh;
// an empty stream; and a stream after a failed one.
TEST(LzmaSource, RestartsStreamAfterStream) {
  struct Stream {
    Bytes data;
    EncodeOptions options;
  };
  auto options = [](uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionary, bool x86) {
    EncodeOptions o;
    o.lc = lc;
    o.lp = lp;
    o.pb = pb;
    o.dictionary = dictionary;
    o.x86 = x86;
    o.endMarker = false;
    return o;
  };
  const std::vector<Stream> streams = {
      {BranchDense(20000, 1), options(0, 0, 0, 4096, true)},
      {TextBytes(300000, 2), options(3, 1, 2, 1 << 18, false)},  // larger window and table
      {BranchDense(9000, 3), options(1, 0, 0, 4096, true)},      // smaller: reused
      {Bytes(), options(3, 0, 2, 4096, false)},
      {TextBytes(50000, 4), options(0, 4, 4, 1 << 16, false)},   // the largest table
      {RunBytes(70000), options(4, 0, 0, 1 << 20, true)},
  };
  LzmaSource s;
  std::vector<Encoded> encoded;
  for (const Stream& stream : streams) encoded.push_back(EncodeRaw(stream.data, stream.options));
  for (size_t k = 0; k < streams.size(); ++k) {
    SCOPED_TRACE("stream " + std::to_string(k));
    Feeder feeder = {&encoded[k].stream, 0, 777, encoded[k].stream.size()};
    const LzmaStreamInfo info = Info(encoded[k], streams[k].data.size(), streams[k].options.x86);
    ASSERT_EQ(kLzmaOk, k == 0 ? LzmaSourceOpen(&s, &info, Fill, &feeder)
                              : LzmaSourceRestart(&s, &info, Fill, &feeder));
    Bytes out(streams[k].data.size());
    if (!out.empty()) ASSERT_EQ(kLzmaOk, LzmaSourceRead(&s, out.data(), out.size()));
    EXPECT_EQ(kLzmaFinished, LzmaSourceEnd(&s));
    EXPECT_TRUE(out == streams[k].data);
  }
  // The largest stream's window, rounded to 4 KiB, and no more.
  EXPECT_EQ(uint32_t{1} << 18, s.decoder.windowCapacity);

  // A damaged stream fails; the next one still decodes.
  Encoded damaged = encoded[1];
  damaged.stream[damaged.stream.size() / 2] ^= 0x10;
  Feeder bad = {&damaged.stream, 0, 4096, damaged.stream.size()};
  const LzmaStreamInfo badInfo = Info(damaged, streams[1].data.size(), false);
  ASSERT_EQ(kLzmaOk, LzmaSourceRestart(&s, &badInfo, Fill, &bad));
  Bytes out(streams[1].data.size());
  int status = LzmaSourceRead(&s, out.data(), out.size());
  if (status == kLzmaOk) status = LzmaSourceEnd(&s);
  EXPECT_EQ(kLzmaCorrupt, status);
  Feeder good = {&encoded[0].stream, 0, 4096, encoded[0].stream.size()};
  const LzmaStreamInfo goodInfo = Info(encoded[0], streams[0].data.size(), true);
  ASSERT_EQ(kLzmaOk, LzmaSourceRestart(&s, &goodInfo, Fill, &good));
  out.assign(streams[0].data.size(), 0);
  ASSERT_EQ(kLzmaOk, LzmaSourceRead(&s, out.data(), out.size()));
  EXPECT_EQ(kLzmaFinished, LzmaSourceEnd(&s));
  EXPECT_TRUE(out == streams[0].data);
  LzmaSourceClose(&s);
}
