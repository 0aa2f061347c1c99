// Tests of KV_String: emptiness, binary contents, comparison, growth, checked
// indexes, self-referencing operations and allocation failures.
#include "support/kv_string.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "tests/support/support_test_util.h"

namespace {

std::string Bytes(const KV_String& s) {
  return s.Length() ? std::string(s.Text(), s.Length()) : std::string();
}

// The string's invariants: null text exactly when empty, a 0 byte after the
// contents otherwise.
void ExpectWellFormed(const KV_String& s) {
  EXPECT_EQ(s.Length() == 0, s.Text() == nullptr);
  if (s.Text()) {
    EXPECT_EQ(0, s.Text()[s.Length()]);
  }
}

TEST(KV_StringTest, EveryEmptyConstructionHasNoBuffer) {
  const char* null_text = nullptr;
  KV_String built[] = {KV_String(), KV_String(null_text), KV_String(""),
                       KV_String("abc", 0), KV_String(nullptr, 0)};
  for (const KV_String& s : built) {
    EXPECT_EQ(0, s.Length());
    EXPECT_EQ(nullptr, s.Text());
  }
}

TEST(KV_StringTest, AssigningEmptyTextReleasesTheBuffer) {
  const char* null_text = nullptr;
  for (const char* empty : {"", null_text}) {
    KV_String s("abc");
    s = empty;
    EXPECT_EQ(0, s.Length());
    EXPECT_EQ(nullptr, s.Text());
  }
  KV_String s("abc");
  s = KV_String();
  EXPECT_EQ(nullptr, s.Text());
  s.Assign("xyz", 3);
  s.Clear();
  EXPECT_EQ(nullptr, s.Text());
  EXPECT_EQ(0, s.Length());
}

TEST(KV_StringTest, PrepareBufferGivesRoomAndATerminator) {
  KV_String s("previous contents");
  char* buffer = s.PrepareBuffer(16);
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(buffer, s.Text());
  EXPECT_EQ(16, s.Length());
  EXPECT_EQ(0, buffer[16]);
  memset(buffer, 0xAB, 16);  // the whole 16 bytes are writable
  ExpectWellFormed(s);

  EXPECT_EQ(nullptr, s.PrepareBuffer(0));
  EXPECT_EQ(0, s.Length());
  EXPECT_EQ(nullptr, s.Text());
}

TEST(KV_StringTest, BinaryContentsKeepEveryByte) {
  const char digest[16] = {1, 0, 2, 0, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  char other[16];
  memcpy(other, digest, 16);
  other[15] = 99;  // differs only after the first 0 byte

  KV_String a(digest, 16), b(other, 16), copy(a);
  EXPECT_EQ(16, a.Length());
  EXPECT_EQ(0, memcmp(a.Text(), digest, 16));
  EXPECT_EQ(0, a.Text()[16]);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a == copy);
  // Against a zero-terminated text only the bytes before the first 0 count.
  EXPECT_FALSE(a == "\x01");
}

TEST(KV_StringTest, EqualityComparesLengthAndEveryByte) {
  struct Case {
    const char* a;
    int a_length;
    const char* b;
    int b_length;
    int equal;
  } cases[] = {
      {"abc", 3, "abc", 3, 1},
      {"abc", 3, "abd", 3, 0},
      {"abc", 3, "ab", 2, 0},   // proper prefix
      {"ab", 2, "abc", 3, 0},
      {"abc", 3, "ABC", 3, 0},  // case-sensitive
      {"", 0, "", 0, 1},
      {"a\0b", 3, "a\0c", 3, 0},
      {"a\0b", 3, "a\0b", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a, c.a_length) + " vs " + std::string(c.b, c.b_length));
    KV_String a(c.a, c.a_length), b(c.b, c.b_length);
    EXPECT_EQ(c.equal, a == b);
    EXPECT_EQ(!c.equal, a != b);
  }
}

TEST(KV_StringTest, EqualityWithZeroTerminatedText) {
  const char* null_text = nullptr;
  KV_String empty, abc("abc");
  EXPECT_EQ(1, empty == null_text);
  EXPECT_EQ(1, empty == "");
  EXPECT_EQ(0, empty == "a");
  EXPECT_EQ(1, abc == "abc");
  EXPECT_EQ(0, abc == "abd");
  EXPECT_EQ(0, abc == "ab");
  EXPECT_EQ(0, abc == "abcd");
  EXPECT_EQ(0, abc == null_text);
}

TEST(KV_StringTest, AppendingConcatenatesIntoAnExactBuffer) {
  KV_String s("abc");
  s += KV_String("def");
  EXPECT_EQ("abcdef", Bytes(s));
  ExpectWellFormed(s);

  const char* null_text = nullptr;
  s += null_text;
  s += "";
  s += KV_String();
  s.Append("ignored", 0);
  EXPECT_EQ("abcdef", Bytes(s));

  s.Append("g\0h", 3);
  EXPECT_EQ(std::string("abcdefg\0h", 9), Bytes(s));
  ExpectWellFormed(s);
}

TEST(KV_StringTest, PlusBuildsANewStringAndLeavesTheOperands) {
  const char* null_text = nullptr;
  KV_String dir("C:\\dir"), name("file.txt");
  EXPECT_EQ("C:\\dirfile.txt", Bytes(dir + name));
  EXPECT_EQ("C:\\dir\\", Bytes(dir + "\\"));
  EXPECT_EQ("C:\\dir", Bytes(dir + null_text));
  EXPECT_EQ("file.txt", Bytes(KV_String() + name));
  EXPECT_EQ(nullptr, (KV_String() + "").Text());
  EXPECT_EQ("C:\\dir", Bytes(dir));
  EXPECT_EQ("file.txt", Bytes(name));
}

TEST(KV_StringTest, AtChecksTheIndex) {
  KV_String s("abc");
  EXPECT_EQ('a', s.At(0));
  EXPECT_EQ('c', s.At(2));
  s.At(1) = 'X';
  EXPECT_EQ("aXc", Bytes(s));

  KV_String empty;
  for (int32_t index : {-1, 3, 4, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { s.At(index); }));
  }
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { empty.At(0); }));
}

TEST(KV_StringTest, MidAndLeftWithinTheString) {
  struct Case {
    int32_t start, count;
    const char* expected;
  } cases[] = {
      {0, 6, "abcdef"}, {1, 2, "bc"}, {5, 1, "f"}, {0, 0, ""}, {3, 0, ""}, {6, 0, ""},
  };
  KV_String s("abcdef");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
    KV_String part = s.Mid(c.start, c.count);
    EXPECT_EQ(c.expected, Bytes(part));
    ExpectWellFormed(part);
  }
  EXPECT_EQ("abc", Bytes(s.Left(3)));
  EXPECT_EQ(nullptr, s.Left(0).Text());
  EXPECT_EQ(nullptr, KV_String().Left(0).Text());
}

TEST(KV_StringTest, MidAndLeftRejectRangesOutsideTheString) {
  struct Case {
    int32_t start, count;
  } cases[] = {
      {-1, 1}, {0, 7}, {5, 2}, {7, 0}, {1, -1}, {1, INT32_MAX}, {INT32_MAX, 1}, {INT32_MIN, 0},
  };
  KV_String s("abcdef");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
    EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { s.Mid(c.start, c.count); }));
  }
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { s.Left(7); }));
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { s.Left(-1); }));
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([] { KV_String().Left(1); }));
}

TEST(KV_StringTest, NegativeLengthsAreRejectedAndChangeNothing) {
  KV_String s("abc");
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { s.Append("x", -1); }));
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { s.Assign("x", -1); }));
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { s.PrepareBuffer(INT32_MIN); }));
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([] { KV_String("x", -5); }));
  EXPECT_EQ("abc", Bytes(s));
}

TEST(KV_StringTest, LengthsPastTheLimitFailBeforeAnyCopy) {
  // length + n + 1 would wrap around: must fail as out of memory instead of
  // allocating a small buffer and copying past it.
  KV_String s("abc");
  EXPECT_EQ(KV_ErrMemory, CodeThrownBy([&] { s.Append(s.Text(), INT32_MAX - 3); }));
  EXPECT_EQ(KV_ErrMemory, CodeThrownBy([&] { s.Append(nullptr, INT32_MAX); }));
  EXPECT_EQ(KV_ErrMemory, CodeThrownBy([&] { s.PrepareBuffer(INT32_MAX); }));
  EXPECT_EQ("abc", Bytes(s));
}

TEST(KV_StringTest, OperationsOnItsOwnContents) {
  KV_String s("abcdef");
  const KV_String& same = s;
  s = same;
  EXPECT_EQ("abcdef", Bytes(s));

  s += s;
  EXPECT_EQ("abcdefabcdef", Bytes(s));

  s.Append(s.Text() + 10, 2);  // the tail of the old buffer moves on growth
  EXPECT_EQ("abcdefabcdefef", Bytes(s));

  s.Assign(s.Text() + 2, 4);
  EXPECT_EQ("cdef", Bytes(s));

  s = s.Text() + 1;
  EXPECT_EQ("def", Bytes(s));

  s += s.Text();
  EXPECT_EQ("defdef", Bytes(s));

  // Many doublings so the buffer moves to fresh storage along the way.
  for (int i = 0; i < 10; ++i) s += s;
  EXPECT_EQ(6 * 1024, s.Length());
  for (int32_t i = 0; i < s.Length(); i += 3) ASSERT_EQ('d', s.Text()[i]) << i;
  ExpectWellFormed(s);
}

TEST(KV_StringTest, StripTrailingSeparatorRemovesOneSeparator) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\dir\\", "C:\\dir"}, {"dir/", "dir"},   {"C:\\dir", "C:\\dir"}, {"dir\\\\", "dir\\"},
      {"dir/\\", "dir/"},       {"\\", ""},        {"/", ""},              {"a", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    KV_String path(c.path);
    StripTrailingSeparator(path);
    EXPECT_EQ(c.expected, Bytes(path));
    ExpectWellFormed(path);
  }
  KV_String empty;
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { StripTrailingSeparator(empty); }));
}

// Every operation that allocates, with each of its allocations failing in
// turn: the result is code 2, the target keeps its contents and stays
// usable, and nothing leaks (the sanitizer build checks that).
TEST(KV_StringTest, FailedGrowthThrowsMemoryAndKeepsTheOldContents) {
  struct Case {
    const char* name;
    const char* start;  // contents of the target before the operation
    std::function<void(KV_String&)> operation;
  } cases[] = {
      {"append to empty", "", [](KV_String& s) { s.Append("xyz", 3); }},
      {"append", "old", [](KV_String& s) { s.Append("xyz", 3); }},
      {"append own bytes", "old", [](KV_String& s) { s += s; }},
      {"assign", "old", [](KV_String& s) { s.Assign("xyz", 3); }},
      {"assign own bytes", "old", [](KV_String& s) { s.Assign(s.Text() + 1, 2); }},
      {"assign string", "old", [](KV_String& s) { s = KV_String("xyz", 3); }},
      {"assign text", "old", [](KV_String& s) { s = "xyz"; }},
      {"prepare buffer", "old", [](KV_String& s) { s.PrepareBuffer(16); }},
      {"+= text", "old", [](KV_String& s) { s += "xyz"; }},
      {"plus", "old", [](KV_String& s) { KV_String sum = s + "xyz"; }},
      {"plus strings", "old", [](KV_String& s) { KV_String sum = s + s; }},
      {"mid", "old", [](KV_String& s) { KV_String part = s.Mid(1, 2); }},
      {"left", "old", [](KV_String& s) { KV_String part = s.Left(2); }},
      {"copy", "old", [](KV_String& s) { KV_String copy(s); }},
      {"from text", "old", [](KV_String&) { KV_String made("xyz"); }},
      {"from bytes", "old", [](KV_String&) { KV_String made("xyz", 3); }},
      {"strip", "old\\", [](KV_String& s) { StripTrailingSeparator(s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    for (int nth = 1;; ++nth) {
      KV_String target(c.start);
      bool fired;
      int32_t code;
      {
        FailNthAllocation fail(nth);
        code = CodeThrownBy([&] { c.operation(target); });
        fired = fail.Fired();
      }
      if (!fired) {
        EXPECT_EQ(kNothingThrown, code);
        break;
      }
      ++failures;
      EXPECT_EQ(KV_ErrMemory, code) << "allocation " << nth;
      EXPECT_EQ(c.start, Bytes(target)) << "allocation " << nth;
      ExpectWellFormed(target);
      target += "!";  // still usable
      EXPECT_EQ(std::string(c.start) + "!", Bytes(target));
    }
    EXPECT_GE(failures, 1);
  }
}

}  // namespace
