// MD5 core and method: known digests, feeding splits, the method's final
// and the bit count.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ct_md5.h"
#include "crypto/ct_md5_method.h"
#include "crypto/ct_status.h"
#include "tests/crypto/test_util.h"

namespace {

std::string DigestOf(const void* data, size_t n) {
  CtMD5Context context;
  CtMD5Init(&context);
  CtMD5Update(&context, data, static_cast<uint32_t>(n));
  unsigned char digest[16];
  CtMD5Final(&context, digest);
  return Hex(digest, 16);
}

std::string DigestOf(const std::string& text) {
  return DigestOf(text.data(), text.size());
}

TEST(Md5, Rfc1321Suite) {
  struct Case {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(DigestOf(c.input), c.digest) << c.input;
}

// Runs of 'a' around the block and padding boundaries: from 56 pending
// bytes on, the padding spills into a second block.
TEST(Md5, BoundaryLengths) {
  struct Case {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {57, "652b906d60af96844ebd21b674f35e93"},
      {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},
      {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
      {128, "e510683b3f5ffe4093d021808bc6ff70"},
      {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DigestOf(std::string(c.length, 'a')), c.digest) << c.length;
}

// Unaligned input must digest like aligned input.
TEST(Md5, UnalignedInput) {
  std::vector<unsigned char> data = Pattern(1000, 7);
  std::vector<unsigned char> shifted(data.size() + 3);
  memcpy(&shifted[3], &data[0], data.size());
  EXPECT_EQ(DigestOf(&shifted[3], data.size()), DigestOf(&data[0], data.size()));
}

TEST(Md5, AnySplitGivesTheSameDigest) {
  const std::vector<unsigned char> data = Pattern(300, 1);
  const std::string whole = DigestOf(&data[0], data.size());
  // Each row: piece lengths, repeated until the data is used up.
  const std::vector<std::vector<size_t>> splits = {
      {1}, {63, 1}, {1, 64, 1}, {0, 5, 0}, {64}, {55, 9}, {127}, {200, 100},
  };
  for (const std::vector<size_t>& pieces : splits) {
    CtMD5Context context;
    CtMD5Init(&context);
    size_t offset = 0;
    for (size_t k = 0; offset < data.size(); ++k) {
      size_t n = pieces[k % pieces.size()];
      if (n > data.size() - offset) n = data.size() - offset;
      CtMD5Update(&context, &data[offset], static_cast<uint32_t>(n));
      offset += n;
    }
    unsigned char digest[16];
    CtMD5Final(&context, digest);
    EXPECT_EQ(Hex(digest, 16), whole) << "first piece " << pieces[0];
  }
}

TEST(Md5, BitCountCarriesAndWraps) {
  CtMD5Context context;
  CtMD5Init(&context);
  context.count[0] = 0xFFFFFFF8u;  // 2^29 - 1 bytes fed
  context.count[1] = 0xFFFFFFFFu;
  unsigned char byte = 0;
  CtMD5Update(&context, &byte, 1);
  EXPECT_EQ(context.count[0], 0u);
  EXPECT_EQ(context.count[1], 0u);  // the 64-bit count wraps

  CtMD5Init(&context);
  context.count[0] = 0xFFFFFF00u;
  std::vector<unsigned char> data(64);
  CtMD5Update(&context, &data[0], 64);
  EXPECT_EQ(context.count[0], 0x00000100u);
  EXPECT_EQ(context.count[1], 1u);
}

// The stub hashes its whole file in one call: at 2^29 bytes the bit count
// (bytes << 3) no longer fits in the low word, and only the carry into the
// high word gives the right digest. The digest was computed independently.
TEST(Md5, OneUpdateOf512MiB) {
  const size_t size = size_t(1) << 29;
  // calloc leaves the zero pages untouched until they are read.
  std::unique_ptr<unsigned char, void (*)(void*)> zeros(
      static_cast<unsigned char*>(calloc(size, 1)), free);
  ASSERT_NE(zeros.get(), nullptr);
  EXPECT_EQ(DigestOf(zeros.get(), size), "aa559b4e3523a6c931f08f4df52d58f2");
}

// The method table as the engines call it.
class Md5MethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t size = 0;
    ASSERT_EQ(CtMD5Ops.contextSize(&size, 0), 0);
    ASSERT_EQ(size, 88u);
    ASSERT_EQ(CtMD5Ops.init(&context_, 0, 0), 0);
  }
  void Feed(const char* text) {
    ASSERT_EQ(CtMD5Ops.update(&context_, text, (uint32_t)strlen(text), 0), 0);
  }
  std::string Final() {
    unsigned char digest[16];
    uint32_t length = 0;
    EXPECT_EQ(CtMD5Ops.final(&context_, digest, &length, 16, 0), 0);
    EXPECT_EQ(length, 16u);
    return Hex(digest, 16);
  }
  CtMD5Context context_;
};

TEST_F(Md5MethodTest, FinalWithoutRoomKeepsTheDigestInProgress) {
  Feed("ab");
  unsigned char digest[16];
  memset(digest, 0x5a, sizeof digest);
  uint32_t length = 0;
  EXPECT_EQ(CtMD5Ops.final(&context_, digest, &length, 15, 0),
            kCtMethodOutputTooSmall);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(Hex(digest, 16), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
  Feed("c");
  EXPECT_EQ(Final(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Md5MethodTest, EmptyUpdateChangesNothing) {
  Feed("");
  Feed("abc");
  Feed("");
  EXPECT_EQ(Final(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Md5MethodTest, FinalStartsANewDigest) {
  Feed("message digest");
  Final();
  EXPECT_EQ(Final(), "d41d8cd98f00b204e9800998ecf8427e");
  Feed("a");
  EXPECT_EQ(Final(), "0cc175b9c0f1b6a831c399e269772661");
}

TEST_F(Md5MethodTest, DigestLengthIs16) {
  uint32_t length = 0;
  EXPECT_EQ(CtMD5Ops.digestLength(&context_, &length), 0);
  EXPECT_EQ(length, 16u);
}

}  // namespace
