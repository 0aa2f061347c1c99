// The x64 filter: the tool's encoder against the stub's streaming decoder,
// on real x86-64 programs, on made-up data dense in candidates, and a table
// of instruction encodings with the operand each should come out as.
#include "lzma/x64_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "archive/x64_filter_encoder.h"
#include "tests/lzma/lzma_test_support.h"

namespace {

const char kWineDir[] = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";

// Code ranges, [start, end) and their span, as the table of a block's
// stream holds them.
struct Range {
  uint32_t start, end, span;
};
typedef std::vector<Range> Ranges;

Bytes RangeTable(const Ranges& ranges) {
  Bytes table;
  for (const Range& r : ranges)
    for (uint32_t v : {r.start, r.end, r.span})
      for (int i = 0; i < 4; ++i) table.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return table;
}

Bytes Encode(Bytes data, const Ranges& ranges = {}) {
  const Bytes table = RangeTable(ranges);
  if (!data.empty()) X64FilterEncode(data.data(), data.size(), table.data(), ranges.size());
  return data;
}

// Decodes as LzmaSource does: each call gets the bytes held back by the one
// before plus up to chunk new ones; at the end the held bytes stay as they are.
Bytes DecodeInChunks(const Bytes& encoded, size_t chunk, const Ranges& ranges = {}) {
  const Bytes table = RangeTable(ranges);
  X64Filter f;
  X64FilterInit(&f, encoded.size());
  if (!ranges.empty()) X64FilterSetRanges(&f, table.data(), ranges.size());
  Bytes out, held;
  size_t at = 0;
  while (at < encoded.size()) {
    const size_t n = std::min(chunk, encoded.size() - at);
    held.insert(held.end(), encoded.begin() + at, encoded.begin() + at + n);
    at += n;
    const size_t ready = X64FilterDecode(&f, held.data(), held.size());
    EXPECT_LE(held.size() - ready, kX64FilterWindow - 1);
    out.insert(out.end(), held.begin(), held.begin() + ready);
    held.erase(held.begin(), held.begin() + ready);
  }
  out.insert(out.end(), held.begin(), held.end());
  return out;
}

// Bytes dense in candidates of every kind, with operands whose top byte is
// 00, FF or something else, so that unconverted candidates overlap
// converted ones in every way.
Bytes CandidateDense(size_t n, uint32_t seed) {
  static const unsigned char kOpcodes[][4] = {
      {0xE8}, {0xE9}, {0x48, 0x8B, 0x05}, {0x4C, 0x8D, 0x0D}, {0xFF, 0x15},
      {0x8B, 0x05}, {0x0F, 0x10, 0x05}, {0x48, 0x0F, 0xB6, 0x05}, {0x0F, 0x84}};
  static const size_t kLengths[] = {1, 1, 3, 3, 2, 2, 3, 4, 2};
  std::mt19937 random(seed);
  Bytes b;
  while (b.size() < n) {
    const unsigned pick = random() % 12;
    if (pick < 9) {
      b.insert(b.end(), kOpcodes[pick], kOpcodes[pick] + kLengths[pick]);
    } else {
      const unsigned top = random() % 3;
      b.push_back(static_cast<unsigned char>(random()));
      b.push_back(top == 0 ? 0x00 : top == 1 ? 0xFF : static_cast<unsigned char>(random()));
    }
  }
  b.resize(n);
  return b;
}

TEST(X64Filter, RoundTripsProgramsAndDenseData) {
  struct Sample {
    std::string name;
    Bytes data;
  };
  std::vector<Sample> samples;
  for (const char* name : {"kernelbase.dll", "ntdll.dll", "msvcrt.dll", "notepad.exe"}) {
    Bytes program = ReadFileBytes(std::string(kWineDir) + name);
    if (!program.empty()) samples.push_back({name, program});
  }
  ASSERT_FALSE(samples.empty()) << "no program in " << kWineDir;
  // Two programs one after the other, as in a block.
  samples.push_back({"two programs", samples[0].data});
  samples.back().data.insert(samples.back().data.end(), samples[1 % samples.size()].data.begin(),
                             samples[1 % samples.size()].data.end());
  samples.push_back({"candidate dense", CandidateDense(200000, 1)});
  samples.push_back({"random", RandomBytes(100000, 2)});
  samples.push_back({"text", TextBytes(50000, 3)});
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    const Bytes encoded = Encode(sample.data);
    ASSERT_EQ(sample.data.size(), encoded.size());
    if (sample.name != "text") {
      EXPECT_FALSE(encoded == sample.data) << "nothing converted";
    }
    for (size_t chunk : {size_t{1} << 16, size_t{4093}, size_t{1} << 24}) {
      EXPECT_TRUE(DecodeInChunks(encoded, chunk) == sample.data) << "chunk " << chunk;
    }
  }
}

// Every chunk size from 1 to past the window, on data whose conversions
// straddle every chunk boundary, including at the block's last bytes.
TEST(X64Filter, DecodesInChunksOfEverySize) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const Bytes data = CandidateDense(3000 + seed, seed);
    const Bytes encoded = Encode(data);
    for (size_t chunk = 1; chunk <= 40; ++chunk)
      ASSERT_TRUE(DecodeInChunks(encoded, chunk) == data) << "seed " << seed << " chunk " << chunk;
  }
}

// Short blocks: nothing starts a conversion in the last seven bytes.
TEST(X64Filter, ShortBlocksAndTheLastPositions) {
  const unsigned char call[] = {0xE8, 0x10, 0x00, 0x00, 0x00};
  for (size_t size = 0; size <= 16; ++size) {
    for (size_t at = 0; at + sizeof call <= size; ++at) {
      SCOPED_TRACE("size " + std::to_string(size) + " call at " + std::to_string(at));
      Bytes data(size, 0x90);
      std::copy(call, call + sizeof call, data.begin() + at);
      const Bytes encoded = Encode(data);
      EXPECT_EQ(at + kX64FilterWindow <= size, encoded != data);
      for (size_t chunk = 1; chunk <= size + 1; ++chunk)
        EXPECT_TRUE(DecodeInChunks(encoded, chunk) == data) << "chunk " << chunk;
    }
  }
}

// The operand as the encoder should store it: the absolute target (the
// offset after the operand plus the relative one), its low three bytes high
// byte first and the top byte 00 or FF from bit 24.
Bytes Stored(uint32_t relative, uint32_t after) {
  const uint32_t v = relative + after;
  return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v), static_cast<unsigned char>((v >> 24) & 1 ? 0xFF : 0x00)};
}

TEST(X64Filter, InstructionEncodings) {
  struct Case {
    const char* label;
    Bytes opcode;       // the bytes before the operand
    uint32_t operand;   // little-endian, as the instruction has it
    bool converted;
  };
  const Case cases[] = {
      {"call rel32", {0xE8}, 0x00001234, true},
      {"jmp rel32 backwards", {0xE9}, 0xFFFFF000, true},
      {"call beyond 16 MiB", {0xE8}, 0x01000000, false},
      {"call 16 MiB back", {0xE8}, 0xFF000000, true},
      {"call before 16 MiB back", {0xE8}, 0xFEFFFFFF, false},
      {"jz rel32 is left", {0x0F, 0x84}, 0x00000100, false},
      {"call [rip+d]", {0xFF, 0x15}, 0x00020000, true},
      {"jmp [rip+d]", {0xFF, 0x25}, 0x00020000, true},
      {"rex.w jmp [rip+d]", {0x48, 0xFF, 0x25}, 0x00020000, true},
      {"mov rax, [rip+d]", {0x48, 0x8B, 0x05}, 0x00003000, true},
      {"lea r9, [rip+d]", {0x4C, 0x8D, 0x0D}, 0xFFFF0000, true},
      {"mov [rip+d], rdi", {0x48, 0x89, 0x3D}, 0x00000040, true},
      {"cmp rcx, [rip+d]", {0x48, 0x3B, 0x0D}, 0x00000040, true},
      {"movsxd rax, [rip+d]", {0x48, 0x63, 0x05}, 0x00000040, true},
      {"mov [rip+d], al with rex", {0x40, 0x88, 0x05}, 0x00000040, true},
      {"mov [rip+d], al without rex", {0x88, 0x05}, 0x00000040, false},
      {"mov eax, [rip+d]", {0x8B, 0x05}, 0x00000040, true},
      {"lea ecx, [rip+d]", {0x8D, 0x0D}, 0x00000040, true},
      {"mov dword [rip+d], imm32", {0xC7, 0x05}, 0x00000040, true},
      {"cmp dword [rip+d], imm8", {0x83, 0x3D}, 0x00000040, true},
      {"movups xmm0, [rip+d]", {0x0F, 0x10, 0x05}, 0x00000040, true},
      {"movsd xmm1, [rip+d] (prefix skipped)", {0xF2, 0x0F, 0x10, 0x0D}, 0x00000040, true},
      {"movzx eax, byte [rip+d] with rex", {0x48, 0x0F, 0xB6, 0x05}, 0x00000040, true},
      {"cmovz rax, [rip+d]", {0x48, 0x0F, 0x44, 0x05}, 0x00000040, true},
      {"mov rax, [rbp+d32] (mod 10)", {0x48, 0x8B, 0x85}, 0x00000040, false},
      {"mov rax, [abs32] (SIB)", {0x48, 0x8B, 0x04, 0x25}, 0x00000040, false},
      {"mov rax, [rip+d] with mod 01", {0x48, 0x8B, 0x45}, 0x00000040, false},
      {"push imm32", {0x68}, 0x00000040, false},
      {"mov eax, imm32", {0xB8}, 0x00000040, false},
      {"rex jcc is no candidate", {0x48, 0x0F, 0x84}, 0x00000040, false},
  };
  const size_t kAt = 0x1000;  // where the instruction starts in the block
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes data(kAt, 0x90);
    for (unsigned char b : c.opcode) data.push_back(b);
    const size_t operandAt = data.size();
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<unsigned char>(c.operand >> (8 * k)));
    data.insert(data.end(), 8, 0x90);
    const Bytes encoded = Encode(data);
    Bytes want = data;
    if (c.converted) {
      const Bytes stored = Stored(c.operand, static_cast<uint32_t>(operandAt + 4));
      std::copy(stored.begin(), stored.end(), want.begin() + operandAt);
    }
    EXPECT_TRUE(encoded == want);
    EXPECT_TRUE(DecodeInChunks(encoded, 7) == data);
  }
}

// How far operands reach grows with the block: 16 MiB either way up to
// 64 MiB, twice that up to 128 MiB, and so on.
TEST(X64Filter, TheSpanFollowsTheBlockSize) {
  const uint64_t kMiB = 1 << 20;
  const struct {
    uint64_t size;
    uint32_t span;
  } spans[] = {{0, 1},           {64 * kMiB, 1},       {64 * kMiB + 1, 2}, {128 * kMiB, 2},
               {128 * kMiB + 1, 4}, {4096 * kMiB - 1, 64}};
  for (const auto& c : spans) EXPECT_EQ(c.span, X64FilterSpan(c.size)) << c.size;

  // A call 24 MiB ahead, and a load 20 MiB back: converted in a block just
  // over 64 MiB, left in one of 64 MiB.
  for (uint64_t size : {64 * kMiB, 64 * kMiB + 1}) {
    SCOPED_TRACE(size);
    Bytes data(static_cast<size_t>(size), 0x90);
    const unsigned char call[] = {0xE8, 0x00, 0x00, 0x80, 0x01};
    const unsigned char load[] = {0x48, 0x8B, 0x05, 0x00, 0x00, 0xC0, 0xFE};
    std::copy(call, call + sizeof call, data.begin() + 100);
    std::copy(load, load + sizeof load, data.begin() + 40 * kMiB);
    const Bytes encoded = Encode(data);
    const bool wide = size > 64 * kMiB;
    // The call's target is 0x01800000 + 105: top byte 01, stored third.
    const Bytes callWant = wide ? Bytes{0x80, 0x00, 0x69, 0x01} : Bytes(call + 1, call + 5);
    EXPECT_TRUE(Bytes(encoded.begin() + 101, encoded.begin() + 105) == callWant);
    EXPECT_EQ(wide, encoded[40 * kMiB + 3] != data[40 * kMiB + 3]);
    EXPECT_TRUE(DecodeInChunks(encoded, 1 << 16) == data);
  }
}

// An unconverted candidate's top byte may not be changed by a later
// conversion, or the decoder would see a different top byte there.
TEST(X64Filter, ALaterOperandLeavesAnEarlierTopByteAlone) {
  struct Case {
    const char* label;
    Bytes data;
    Bytes want;
  };
  const Case cases[] = {
      // mov rax, [rip+d] with top byte 0x12 (left), then a call whose operand
      // covers that top byte: left too, although its own top byte is 00.
      {"covering call left",
       {0x48, 0x8B, 0x05, 0x00, 0x00, 0xE8, 0x12, 0x34, 0x56, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90,
        0x90, 0x90, 0x90},
       {0x48, 0x8B, 0x05, 0x00, 0x00, 0xE8, 0x12, 0x34, 0x56, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90,
        0x90, 0x90, 0x90}},
      // The same, with the call one byte later: its operand starts after the
      // top byte, so it is converted (target 0x00563412 + 11).
      {"call after the top byte converted",
       {0x48, 0x8B, 0x05, 0x00, 0x00, 0x00, 0x12, 0xE8, 0x12, 0x34, 0x56, 0x00, 0x90, 0x90, 0x90,
        0x90, 0x90, 0x90, 0x90},
       {0x48, 0x8B, 0x05, 0x00, 0x00, 0x00, 0x12, 0xE8, 0x56, 0x34, 0x1E, 0x00, 0x90, 0x90, 0x90,
        0x90, 0x90, 0x90, 0x90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes encoded = Encode(c.data);
    EXPECT_TRUE(encoded == c.want);
    for (size_t chunk = 1; chunk <= c.data.size(); ++chunk)
      EXPECT_TRUE(DecodeInChunks(encoded, chunk) == c.data) << "chunk " << chunk;
  }
}

// With code ranges, bytes outside them stay as they are, and each range is
// converted as the one range of a block of the same size (the same offsets,
// with the range's span) would be: a range's last seven bytes start
// nothing, and a candidate just before a range is not looked at. One range
// over the whole block, with the block's span, is the filter without ranges.
TEST(X64Filter, ConvertsOnlyWithinCodeRanges) {
  const Bytes data = CandidateDense(3000, 7);
  const uint32_t size = data.size();
  const struct {
    const char* label;
    Ranges ranges;
  } cases[] = {
      {"the whole block", {{0, size, 1}}},
      {"the whole block, a wider span", {{0, size, 128}}},
      {"one in the middle", {{1000, 2001, 1}}},
      {"first and last bytes", {{0, 9, 1}, {size - 9, size, 1}}},
      {"touching, spans differ", {{100, 700, 1}, {700, 1300, 2}, {1300, 1301, 1}}},
      {"shorter than a candidate", {{50, 57, 1}, {60, 68, 1}, {2000, 2999, 1}}},
      {"many", {{3, 40, 1}, {41, 400, 64}, {555, 556, 1}, {800, 1700, 4}, {1800, 2990, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes encoded = Encode(data, c.ranges);
    size_t from = 0;
    for (const Range& r : c.ranges) {
      EXPECT_TRUE(std::equal(data.begin() + from, data.begin() + r.start, encoded.begin() + from))
          << "changed before " << r.start;
      // The range alone, by the filter without ranges on a block of the
      // same size that starts at the range, with the range's span.
      X64Filter alone;
      X64FilterInit(&alone, size);
      alone.position = r.start;
      alone.span = r.span;
      Bytes piece(data.begin() + r.start, data.begin() + r.end);
      X64FilterRun(&alone, piece.data(), piece.size(), true);
      EXPECT_TRUE(std::equal(piece.begin(), piece.end(), encoded.begin() + r.start))
          << "range " << r.start << " to " << r.end;
      from = r.end;
    }
    EXPECT_TRUE(std::equal(data.begin() + from, data.end(), encoded.begin() + from));
    const Range& first = c.ranges[0];
    EXPECT_EQ(c.ranges.size() == 1 && first.start == 0 && first.end == size && first.span == 1,
              encoded == Encode(data));
    for (size_t chunk = 1; chunk <= 40; ++chunk)
      ASSERT_TRUE(DecodeInChunks(encoded, chunk, c.ranges) == data) << "chunk " << chunk;
    EXPECT_TRUE(DecodeInChunks(encoded, 1 << 20, c.ranges) == data);
  }
}

}  // namespace
