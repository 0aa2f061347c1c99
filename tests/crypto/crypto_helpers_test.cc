// The digest and decryption helpers.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/crypto_helpers.h"
#include "support/kv_string.h"
#include "tests/crypto/memory_probe.h"
#include "tests/crypto/test_util.h"

namespace {

std::string Md5Hex(const void* data, uint32_t n, int32_t iterations) {
  unsigned char digest[16];
  EXPECT_EQ(Md5DigestRepeated(data, n, digest, iterations), 1);
  return Hex(digest, 16);
}

TEST(Md5Helpers, DigestOfTheEmptyInput) {
  unsigned char digest[16];
  ASSERT_EQ(Md5Digest("", 0, digest), 1);
  EXPECT_EQ(Hex(digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Helpers, IterationCounts) {
  const char* abc_once = "900150983cd24fb0d6963f7d28e17f72";
  const std::vector<unsigned char> once = Unhex(abc_once);
  unsigned char twice[16];
  ASSERT_EQ(Md5Digest(&once[0], 16, twice), 1);
  struct Case {
    int32_t iterations;
    std::string digest;
  } cases[] = {
      {-5, abc_once}, {0, abc_once}, {1, abc_once}, {2, Hex(twice, 16)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Md5Hex("abc", 3, c.iterations), c.digest) << c.iterations;
  unsigned char thrice[16];
  ASSERT_EQ(Md5Digest(twice, 16, thrice), 1);
  EXPECT_EQ(Md5Hex("abc", 3, 3), Hex(thrice, 16));
}

TEST(Md5Helpers, ToStringHolds16Bytes) {
  KV_String text("previous contents");
  ASSERT_EQ(Md5DigestToString("abc", 3, text, 1), 1);
  ASSERT_EQ(text.Length(), 16);
  EXPECT_EQ(Hex(reinterpret_cast<unsigned char*>(text.Text()), 16),
            "900150983cd24fb0d6963f7d28e17f72");
}

// Every allocation made on the way, failed in turn: the helper answers 0,
// leaves its output untouched, and nothing stays allocated.
TEST(Md5Helpers, MemoryFailureLeavesTheOutputUntouched) {
  MemoryProbe probe;
  for (int n = 1;; ++n) {
    probe.FailAllocation(n);
    unsigned char digest[16];
    memset(digest, 0x33, 16);
    int ok = Md5DigestRepeated("abc", 3, digest, 2);
    EXPECT_EQ(probe.live(), 0u);
    if (ok) {
      probe.FailAllocation(0);
      EXPECT_EQ(Hex(digest, 16), Md5Hex("abc", 3, 2));
      break;
    }
    EXPECT_EQ(Hex(digest, 16), std::string(32, '3')) << n;
    ASSERT_LT(n, 30);
  }
  EXPECT_EQ(probe.unwipedFrees(), 0);
}

TEST(Rc4Helpers, FileEntrySizedDecryption) {
  const unsigned char key[4] = {1, 2, 3, 4};
  std::vector<unsigned char> zeros(40), out(40);
  ASSERT_EQ(Rc4Decrypt(key, 4, &zeros[0], 40, &out[0]), 1);
  // The published keystream of this key, and again on a second call: no
  // state carries over between calls.
  EXPECT_EQ(Hex(&out[0], 40),
            "1cea9161eebc6f4d5cd694324772789565585bd1cfcd4e3448ba921fa173cfc4"
            "0acc1a3ebc8fe4a3");
  std::vector<unsigned char> again(40);
  ASSERT_EQ(Rc4Decrypt(key, 4, &zeros[0], 40, &again[0]), 1);
  EXPECT_EQ(again, out);
  std::vector<unsigned char> inPlace = zeros;
  ASSERT_EQ(Rc4Decrypt(key, 4, &inPlace[0], 40, &inPlace[0]), 1);
  EXPECT_EQ(inPlace, out);
}

TEST(Rc4Helpers, RefusedKeysLeaveTheDestinationUntouched) {
  std::vector<unsigned char> key(1000, 9);
  const unsigned char source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (uint32_t keyLength : {0u, 257u, 1000u}) {
    unsigned char destination[8];
    memset(destination, 0xab, 8);
    EXPECT_EQ(Rc4Decrypt(&key[0], keyLength, source, 8, destination), 0);
    EXPECT_EQ(Hex(destination, 8), "abababababababab") << keyLength;
  }
  for (uint32_t keyLength : {1u, 256u}) {
    unsigned char destination[8];
    EXPECT_EQ(Rc4Decrypt(&key[0], keyLength, source, 8, destination), 1);
  }
}

TEST(Rc4Helpers, MemoryFailureLeavesTheDestinationUntouched) {
  MemoryProbe probe;
  const unsigned char key[3] = {7, 7, 7};
  const std::vector<unsigned char> source = Pattern(64, 4);
  std::vector<unsigned char> expected(64);
  ASSERT_EQ(Rc4Decrypt(key, 3, &source[0], 64, &expected[0]), 1);
  for (int n = 1;; ++n) {
    probe.FailAllocation(n);
    std::vector<unsigned char> destination(64, 0xcd);
    int ok = Rc4Decrypt(key, 3, &source[0], 64, &destination[0]);
    EXPECT_EQ(probe.live(), 0u) << n;
    if (ok) {
      probe.FailAllocation(0);
      EXPECT_EQ(destination, expected);
      break;
    }
    EXPECT_EQ(destination, std::vector<unsigned char>(64, 0xcd)) << n;
    ASSERT_LT(n, 30);
  }
  EXPECT_EQ(probe.unwipedFrees(), 0);  // key copies and the permutation too
}

}  // namespace
