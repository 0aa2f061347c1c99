// LzmaDecoder against liblzma's raw LZMA1 streams: a table of inputs and
// coder settings, odd piece sizes on both sides, and malformed streams; and
// against streams of chosen symbols (LzmaSymbolWriter) at the edges of what
// a stream may hold.
#include "lzma/lzma_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/lzma/lzma_symbol_writer.h"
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

// Every kind of symbol, written one by one, decodes to exactly the bytes it
// stands for: plain and matched literals, matches of each distance coding
// (slot alone, reverse tree, direct and align bits) and length range, the
// short repeat and the four repeat distances, and the end marker. This pins
// the symbol writer that the tests below rely on, under several settings.
TEST(LzmaSymbols, EveryKindOfSymbolDecodes) {
  const struct { uint32_t lc, lp, pb; } settings[] = {{3, 0, 2}, {0, 4, 4}, {1, 0, 0}, {8, 4, 0}};
  for (const auto& s : settings) {
    for (bool marker : {false, true}) {
      SCOPED_TRACE("lc " + std::to_string(s.lc) + " lp " + std::to_string(s.lp) + " pb " +
                   std::to_string(s.pb) + (marker ? " with end marker" : ""));
      LzmaSymbolWriter w(s.lc, s.lp, s.pb);
      w.Literals(TextBytes(3000, 17));
      w.Match(1, 2);       // slot 0, the shortest length
      w.Literal('x');      // matched literal, differing at once
      w.Match(5, 10);      // reverse tree, middle lengths
      w.Literal(w.Data()[w.Data().size() - 5]);  // matched literal, equal all through
      w.Match(100, 20);    // high lengths
      w.Match(2900, 273);  // direct and align bits, the longest length
      w.ShortRep();
      w.Rep(1, 5);
      w.Rep(2, 7);
      w.Rep(3, 30);
      w.Rep(0, 3);
      w.Literals(RandomBytes(50, 3));
      if (marker) w.EndMarker();
      const Encoded e = w.Finish(1 << 16);
      Bytes out;
      ASSERT_EQ(kLzmaFinished, DecodeInPieces(e, w.Data().size(), 1 << 20, 1 << 20, &out));
      EXPECT_TRUE(out == w.Data());
      ASSERT_EQ(kLzmaFinished, DecodeInPieces(e, w.Data().size(), 7, 13, &out));
      EXPECT_TRUE(out == w.Data());
    }
  }
}

// A match may reach back as far as the bytes decoded so far and as the
// declared dictionary, both exactly, and not one byte further, wherever the
// window's rounding to 4 KiB (or its wrap) would still hold the byte.
TEST(LzmaSymbols, MatchDistancesStopAtTheDataAndTheDictionary) {
  const struct {
    const char* what;
    uint32_t dictionary;
    size_t before;  // literals before the match
    uint32_t distance;
    bool accepted;
  } cases[] = {
      {"distance equal to the bytes so far", 1 << 20, 100, 100, true},
      {"one before the first byte", 1 << 20, 100, 101, false},
      {"distance equal to the dictionary", 5000, 6000, 5000, true},
      {"one beyond the dictionary, inside the window", 5000, 6000, 5001, false},
      {"well beyond the dictionary, inside the window", 5000, 6000, 6000, false},
      {"a dictionary of exactly the window", 4096, 5000, 4096, true},
      {"one beyond a dictionary of exactly the window", 4096, 5000, 4097, false},
      {"dictionary after the window wrapped", 5000, 20000, 5000, true},
      {"one beyond it after the window wrapped", 5000, 20000, 5001, false},
      {"dictionary 1", 1, 100, 1, true},
      {"beyond dictionary 1", 1, 100, 2, false},
      {"dictionary 0 allows no match", 0, 100, 1, false},
      {"dictionary 0, distance 100", 0, 200, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LzmaSymbolWriter w;
    w.Literals(RandomBytes(c.before, 9));
    w.Match(c.distance, 2);
    w.Literals(Bytes(3, 'z'));
    const Encoded e = w.Finish(c.dictionary);
    Bytes out;
    const int status = DecodeInPieces(e, w.Data().size(), 1 << 20, 1 << 20, &out);
    if (c.accepted) {
      EXPECT_EQ(kLzmaFinished, status);
      EXPECT_TRUE(out == w.Data());
    } else {
      EXPECT_EQ(kLzmaCorrupt, status);
      EXPECT_LE(out.size(), c.before);  // nothing of the match came out
    }
  }
}

// Before any match every repeat distance is one byte back: a repeat needs a
// byte before it, and a dictionary of at least one byte.
TEST(LzmaSymbols, RepeatsNeedAByteToReach) {
  const struct {
    const char* what;
    uint32_t dictionary;
    size_t before;
    int which;  // -1: the short repeat
    bool accepted;
  } cases[] = {
      {"short repeat first", 4096, 0, -1, false},
      {"repeat 0 first", 4096, 0, 0, false},
      {"repeat 3 first", 4096, 0, 3, false},
      {"short repeat after a literal", 4096, 1, -1, true},
      {"repeat 2 after a literal", 4096, 1, 2, true},
      {"short repeat under dictionary 0", 0, 1, -1, false},
      {"repeat 1 under dictionary 0", 0, 5, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LzmaSymbolWriter w;
    w.Literals(Bytes(c.before, 'a'));
    if (c.which < 0)
      w.ShortRep();
    else
      w.Rep(c.which, 4);
    w.Literal('b');
    const Encoded e = w.Finish(c.dictionary);
    Bytes out;
    const int status = DecodeInPieces(e, w.Data().size(), 1 << 20, 1 << 20, &out);
    EXPECT_EQ(c.accepted ? kLzmaFinished : kLzmaCorrupt, status);
    if (c.accepted) {
      EXPECT_TRUE(out == w.Data());
    }
  }
}

// Input beyond the stream's declared size is not the stream's: offered in
// the same call as its last bytes, it is left untaken and the stream ends.
TEST(LzmaSymbols, InputOfferedPastTheStreamIsNotTaken) {
  for (size_t literals : {3, 2000}) {
    LzmaSymbolWriter w;
    w.Literals(TextBytes(literals, 5));
    w.Match(2, 40);
    const Encoded e = w.Finish(1 << 16);
    for (size_t piece : {size_t(1) << 20, size_t(7)}) {
      SCOPED_TRACE(std::to_string(literals) + " literals, pieces of " + std::to_string(piece));
      Bytes input = e.stream;
      input.insert(input.end(), 100, 0x5A);
      LzmaDecoder d;
      ASSERT_EQ(kLzmaOk, LzmaDecoderInit(&d, e.properties, 1 << 28, e.stream.size(),
                                         w.Data().size()));
      Bytes out(w.Data().size() + 10);
      size_t taken = 0, written = 0;
      int status = kLzmaOk;
      while (status == kLzmaOk && taken < input.size()) {
        size_t in = std::min(piece, input.size() - taken), n = out.size() - written;
        status = LzmaDecoderRun(&d, input.data() + taken, &in, out.data() + written, &n);
        taken += in;
        written += n;
      }
      LzmaDecoderFree(&d);
      EXPECT_EQ(kLzmaFinished, status);
      EXPECT_EQ(e.stream.size(), taken);
      out.resize(written);
      EXPECT_TRUE(out == w.Data());
    }
  }
}

}  // namespace
