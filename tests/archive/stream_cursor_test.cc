// StreamCursor on its own: every read kind at its bound. With N bytes left, a
// read of N-1 or N bytes succeeds and one of N+1 throws the integrity message
// without moving the cursor; the count left is never more than the bytes
// that really remain, so no later read can pass the end, also where the
// source holds more bytes after it (as the trailer follows the stream).
#include <stdint.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_format.h"
#include "archive/byte_source.h"
#include "archive/stream_cursor.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"

namespace {

const uint32_t kMask = 0x5A5AA5A5;

// One read kind: Read(cursor, n) reads n bytes in all, given that the bytes
// at the cursor were laid out by Layout(bytes, n) first.
struct ReadKind {
  const char* Label;
  std::function<void(std::vector<unsigned char>&, uint32_t)> Layout;
  std::function<void(StreamCursor&, uint32_t)> Read;
  bool FixedSize;  // a word: n is always 4
};

std::vector<ReadKind> ReadKinds() {
  const KV_String key("cursor key");
  const auto none = [](std::vector<unsigned char>&, uint32_t) {};
  // A masked length word for a string of n - 4 bytes.
  const auto lengthWord = [](std::vector<unsigned char>& bytes, uint32_t n) {
    StoreLE32(bytes.data(), (n - 4) ^ kMask);
  };
  return {
      {"ReadWord", none, [](StreamCursor& c, uint32_t) { c.ReadWord(); }, true},
      {"ReadMaskedWord", none, [](StreamCursor& c, uint32_t) { c.ReadMaskedWord(); }, true},
      {"Skip", none, [](StreamCursor& c, uint32_t n) { c.Skip(n); }, false},
      {"ReadStreamBytes, copied", none,
       [](StreamCursor& c, uint32_t n) {
         std::vector<unsigned char> out(n + 1);
         c.ReadStreamBytes(out.data(), n, 0);
       },
       false},
      {"ReadStreamBytes, decrypted", none,
       [key](StreamCursor& c, uint32_t n) {
         std::vector<unsigned char> out(n + 1);
         c.ReadStreamBytes(out.data(), n, &key);
       },
       false},
      {"ReadMaskedString, plain", lengthWord,
       [](StreamCursor& c, uint32_t) {
         KV_String s;
         c.ReadMaskedString(s, 0);
       },
       false},
      {"ReadMaskedString, decrypted", lengthWord,
       [key](StreamCursor& c, uint32_t) {
         KV_String s;
         c.ReadMaskedString(s, &key);
       },
       false},
  };
}

TEST(StreamCursor, EveryReadKindStopsExactlyAtTheEnd) {
  const uint32_t left = 9;  // N: the bytes between the cursor and the end
  const uint32_t start = 3;  // the cursor's first byte in the file
  for (const ReadKind& kind : ReadKinds())
  for (uint32_t after : {0u, 100u}) {  // bytes of the file after the cursor's end
    // (bytes left, bytes read, succeeds): N-1 and N succeed, N+1 throws.
    struct Case {
      uint32_t Left, Read;
      bool Succeeds;
    };
    const std::vector<Case> cases =
        kind.FixedSize ? std::vector<Case>{{5, 4, true}, {4, 4, true}, {3, 4, false}}
                       : std::vector<Case>{{left, left - 1, true}, {left, left, true},
                                           {left, left + 1, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.Label) + ", " + std::to_string(c.Read) + " of " +
                   std::to_string(c.Left) + " bytes left, " + std::to_string(after) +
                   " bytes after the end");
      // Without bytes after it, the end is the end of an exact-size heap
      // block, so the sanitizers also see a read past it.
      std::vector<unsigned char> bytes(c.Left > 4 ? c.Left : 4, 0x33);
      kind.Layout(bytes, c.Read);
      const uint32_t size = start + c.Left + after;
      std::unique_ptr<unsigned char[]> exact(new unsigned char[size]);
      memset(exact.get(), 0x44, size);
      memcpy(exact.get() + start, bytes.data(), c.Left);
      MemoryBytes source(exact.get(), size);
      StreamCursor cursor(source, start, start + c.Left);
      cursor.SetMask(kMask);
      if (c.Succeeds) {
        kind.Read(cursor, c.Read);
        EXPECT_EQ(c.Left - c.Read, cursor.Remaining());
        EXPECT_EQ(start + c.Read, cursor.Position());
      } else {
        try {
          kind.Read(cursor, c.Read);
          ADD_FAILURE() << "read past the end";
        } catch (const KV_Exception& e) {
          EXPECT_STREQ(kIntegrityMessage, e.MessageText());
        }
        EXPECT_EQ(c.Left, cursor.Remaining());  // nothing moved
        EXPECT_EQ(start, cursor.Position());
      }
    }
  }
}

// Once the cursor stands at the end, every read throws and it stays there.
TEST(StreamCursor, AtTheEndEveryReadThrows) {
  const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
  MemoryBytes source(bytes, sizeof bytes);
  StreamCursor cursor(source, 0, sizeof bytes);
  cursor.Skip(2);
  cursor.ReadWord();
  ASSERT_EQ(0u, cursor.Remaining());
  for (const ReadKind& kind : ReadKinds()) {
    SCOPED_TRACE(kind.Label);
    EXPECT_THROW(kind.Read(cursor, 1), KV_Exception);
    EXPECT_EQ(0u, cursor.Remaining());
    EXPECT_EQ(sizeof bytes, cursor.Position());
  }
  cursor.Skip(0);  // a read of nothing is still allowed at the end
  EXPECT_EQ(0u, cursor.Remaining());
}

TEST(StreamCursor, EmptyOrReversedRangeHoldsNothing) {
  const unsigned char bytes[4] = {0, 0, 0, 0};
  MemoryBytes source(bytes, sizeof bytes);
  StreamCursor empty;
  EXPECT_EQ(0u, empty.Remaining());
  EXPECT_THROW(empty.ReadWord(), KV_Exception);
  StreamCursor reversed(source, 4, 0);
  EXPECT_EQ(0u, reversed.Remaining());
  EXPECT_THROW(reversed.Skip(1), KV_Exception);
}

}  // namespace
