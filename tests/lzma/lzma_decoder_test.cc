// LzmaDecoder against liblzma's raw LZMA1 streams: a table of inputs and
// coder settings, odd piece sizes on both sides, and malformed streams.
#include "lzma/lzma_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/lzma/lzma_test_support.h"

namespace {

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> Samples() {
  std::vector<Sample> s;
  s.push_back({"empty", Bytes()});
  s.push_back({"one byte", Bytes(1, 'x')});
  s.push_back({"runs", RunBytes(300000)});
  s.push_back({"random", RandomBytes(200000, 7)});
  s.push_back({"text", TextBytes(250000, 3)});
  Bytes exe = ReadFileBytes(QLM_STUB_X86);
  if (!exe.empty()) s.push_back({"stub", exe});
  Bytes dll = ReadFileBytes("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernelbase.dll");
  if (dll.size() > 600000) dll.resize(600000);  // enough code, quicker to encode
  if (!dll.empty()) s.push_back({"wine dll", dll});
  return s;
}

TEST(LzmaDecoder, DecodesLiblzmaStreamsOfEveryInput) {
  for (const Sample& sample : Samples()) {
    for (bool marker : {true, false}) {
      SCOPED_TRACE(std::string(sample.name) + (marker ? " with end marker" : " without"));
      EncodeOptions options;
      options.endMarker = marker;
      const Encoded e = EncodeRaw(sample.data, options);
      Bytes out;
      ASSERT_EQ(kLzmaFinished, DecodeInPieces(e, sample.data.size(), 1 << 20, 1 << 20, &out));
      EXPECT_TRUE(out == sample.data);
    }
  }
}

// Literal context, literal position and position bits change which
// probabilities every symbol uses. {1, 0, 0} is what pack uses for trees
// that are mostly executables, {3, 0, 2} its default.
TEST(LzmaDecoder, DecodesEveryCoderSetting) {
  const Bytes text = TextBytes(60000, 11);
  const struct { uint32_t lc, lp, pb; } settings[] = {
      {0, 0, 0}, {1, 0, 0}, {3, 0, 2}, {4, 0, 4}, {1, 3, 1}, {0, 4, 2}, {3, 1, 3}, {2, 2, 0}};
  for (const auto& s : settings) {
    SCOPED_TRACE("lc " + std::to_string(s.lc) + " lp " + std::to_string(s.lp) + " pb " +
                 std::to_string(s.pb));
    EncodeOptions options;
    options.lc = s.lc;
    options.lp = s.lp;
    options.pb = s.pb;
    const Encoded e = EncodeRaw(text, options);
    Bytes out;
    ASSERT_EQ(kLzmaFinished, DecodeInPieces(e, text.size(), 1 << 20, 1 << 20, &out));
    EXPECT_TRUE(out == text);
  }
}

// A 4 KiB dictionary over data whose repeats reach back across the window's
// wrap, at sizes around the window and the 64 KiB piece boundaries.
TEST(LzmaDecoder, SizesAroundWindowAndBufferBoundaries) {
  const size_t sizes[] = {4095, 4096, 4097, 8191, 8192, 8193, 65535, 65536, 65537, 131073};
  for (uint32_t dictionary : {4096u, 65536u}) {
    for (size_t size : sizes) {
      SCOPED_TRACE("dictionary " + std::to_string(dictionary) + " size " + std::to_string(size));
      Bytes data = TextBytes(size, uint32_t(size));
      const Bytes noise = RandomBytes(size, 5);
      for (size_t i = 0; i < size; i += 9) data[i] = noise[i];
      EncodeOptions options;
      options.dictionary = dictionary;
      options.preset = 9;
      const Encoded e = EncodeRaw(data, options);
      Bytes out;
      ASSERT_EQ(kLzmaFinished, DecodeInPieces(e, size, 1 << 20, 1 << 20, &out));
      EXPECT_TRUE(out == data);
    }
  }
}

// Input and output offered in odd amounts: the carry between calls and the
// pending part of a match both come into play.
TEST(LzmaDecoder, AnyPieceSizesOnBothSides) {
  Bytes data = TextBytes(40000, 9);
  const Bytes runs = RunBytes(20000);
  data.insert(data.end(), runs.begin(), runs.end());
  const struct { size_t in, out; } pieces[] = {{1, 1}, {1, 70000}, {70000, 1}, {7, 13},
                                               {63, 64}, {64, 3}, {65, 4096}, {200, 300}};
  for (bool marker : {true, false}) {
    EncodeOptions options;
    options.endMarker = marker;
    options.dictionary = 4096;
    const Encoded e = EncodeRaw(data, options);
    for (const auto& p : pieces) {
      SCOPED_TRACE("in " + std::to_string(p.in) + " out " + std::to_string(p.out) +
                   (marker ? " marker" : ""));
      Bytes out;
      ASSERT_EQ(kLzmaFinished, DecodeInPieces(e, data.size(), p.in, p.out, &out));
      EXPECT_TRUE(out == data);
    }
  }
}

// Every shortened stream fails, whether the decoder is told the short size
// or not; so does one told the wrong output size or given bytes past its end.
TEST(LzmaDecoder, RefusesStreamsThatEndEarlyOrLate) {
  const Bytes data = TextBytes(3000, 21);
  for (bool marker : {true, false}) {
    EncodeOptions options;
    options.endMarker = marker;
    const Encoded full = EncodeRaw(data, options);
    for (size_t cut = 0; cut < full.stream.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + (marker ? " marker" : ""));
      Encoded e = full;
      e.stream.resize(cut);
      Bytes out;
      EXPECT_EQ(kLzmaCorrupt, DecodeInPieces(e, data.size(), 1 << 20, 1 << 20, &out));
      EXPECT_LE(out.size(), data.size());
      EXPECT_EQ(kLzmaCorrupt, DecodeInPieces(e, data.size(), 5, 17, &out));
    }
    Bytes out;
    EXPECT_EQ(kLzmaCorrupt, DecodeInPieces(full, data.size() + 1, 1 << 20, 1 << 20, &out));
    EXPECT_EQ(kLzmaCorrupt, DecodeInPieces(full, data.size() - 1, 1 << 20, 1 << 20, &out));
    EXPECT_EQ(kLzmaCorrupt, DecodeInPieces(full, 0, 1 << 20, 1 << 20, &out));
    for (size_t extra : {1, 5, 70}) {
      Encoded e = full;
      e.stream.insert(e.stream.end(), extra, 0);
      EXPECT_EQ(kLzmaCorrupt, DecodeInPieces(e, data.size(), 1 << 20, 1 << 20, &out)) << extra;
      EXPECT_EQ(kLzmaCorrupt, DecodeInPieces(e, data.size(), 3, 1 << 20, &out)) << extra;
    }
  }
}

TEST(LzmaDecoder, EmptyStreamsEndExactly) {
  for (bool marker : {true, false}) {
    const Encoded e = EncodeRaw(Bytes(), EncodeOptions{3, 0, 2, 1 << 20, 6, false, marker});
    Bytes out;
    EXPECT_EQ(kLzmaFinished, DecodeInPieces(e, 0, 1, 1, &out));
    EXPECT_EQ(kLzmaCorrupt, DecodeInPieces(e, 1, 1, 1, &out));
  }
}

// A flipped bit anywhere either fails cleanly or decodes to exactly the
// declared size: never more output, never another status (the sanitizers
// catch a read or write outside the buffers).
TEST(LzmaDecoder, BitFlipsFailCleanly) {
  const Bytes data = TextBytes(1500, 4);
  const Encoded full = EncodeRaw(data, EncodeOptions());
  for (size_t bit = 0; bit < full.stream.size() * 8; ++bit) {
    Encoded e = full;
    e.stream[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
    Bytes out;
    const int status = DecodeInPieces(e, data.size(), 1 << 20, 1 << 20, &out);
    if (status == kLzmaFinished) {
      EXPECT_EQ(data.size(), out.size()) << bit;
    } else {
      EXPECT_EQ(kLzmaCorrupt, status) << bit;
      EXPECT_LE(out.size(), data.size()) << bit;
    }
    if (bit < 8) {
      EXPECT_EQ(kLzmaCorrupt, status) << "the first byte must be 0";
    }
  }
}

// Random coder bytes soon reach distances before the start of the output,
// repeats on an empty window and matches that run past the end.
TEST(LzmaDecoder, GarbageStreamsFailCleanly) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Encoded e;
    e.stream = RandomBytes(200 + seed, seed);
    e.stream[0] = 0;
    e.properties[0] = static_cast<unsigned char>(seed % 225);
    const uint32_t dictionary = 4096;
    for (int i = 0; i < 4; ++i) e.properties[1 + i] = static_cast<unsigned char>(dictionary >> (8 * i));
    Bytes out;
    const int status = DecodeInPieces(e, 10000, 1 << 20, 1 << 20, &out);
    EXPECT_EQ(kLzmaCorrupt, status) << seed;
    EXPECT_LE(out.size(), 10000u) << seed;
  }
}

TEST(LzmaDecoder, RefusesBadPropertiesAndOversizedDictionaries) {
  const struct {
    unsigned char properties[5];
    uint32_t maxDictionary;
    int status;
  } cases[] = {
      {{225, 0, 0, 1, 0}, 1u << 28, kLzmaBadProperties},
      {{255, 0, 0, 1, 0}, 1u << 28, kLzmaBadProperties},
      {{93, 0, 0, 0, 0x10}, 1u << 28, kLzmaOk},           // 256 MiB, the bound itself
      {{93, 1, 0, 0, 0x10}, 1u << 28, kLzmaDictTooLarge}, // one byte more
      {{93, 0xFF, 0xFF, 0xFF, 0xFF}, 1u << 28, kLzmaDictTooLarge},
      {{93, 0, 0, 0x10, 0}, 1u << 20, kLzmaOk},
      {{224, 0, 0x10, 0, 0}, 1u << 20, kLzmaOk},  // lc 8, lp 4, pb 4
  };
  for (const auto& c : cases) {
    LzmaDecoder d;
    EXPECT_EQ(c.status, LzmaDecoderInit(&d, c.properties, c.maxDictionary, 100, 100))
        << int(c.properties[0]);
    LzmaDecoderFree(&d);
  }
}

// The window never exceeds the declared dictionary (rounded up to 4 KiB),
// nor the output when that is smaller.
TEST(LzmaDecoder, WindowIsBoundedByDictionaryAndOutput) {
  const struct {
    uint32_t dictionary;
    uint64_t unpackSize;
    uint32_t window;
  } cases[] = {{1u << 26, 10, 4096},        {1u << 26, 0, 4096},
               {1u << 26, 100000, 102400},  {5000, 1u << 30, 8192},
               {1, 1u << 30, 4096},         {1u << 20, 1u << 20, 1u << 20}};
  for (const auto& c : cases) {
    unsigned char properties[5] = {93};
    for (int i = 0; i < 4; ++i) properties[1 + i] = static_cast<unsigned char>(c.dictionary >> (8 * i));
    LzmaDecoder d;
    ASSERT_EQ(kLzmaOk, LzmaDecoderInit(&d, properties, 1u << 28, 100, c.unpackSize));
    EXPECT_EQ(c.window, d.windowSize) << c.dictionary << " " << c.unpackSize;
    LzmaDecoderFree(&d);
  }
}

}  // namespace
