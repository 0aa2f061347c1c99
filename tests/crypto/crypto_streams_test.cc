// Md5Stream and Rc4Stream: windows of any size give the one-shot results.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/crypto_helpers.h"
#include "crypto/crypto_streams.h"
#include "tests/crypto/memory_probe.h"
#include "tests/crypto/test_util.h"

namespace {

TEST(Md5StreamTest, WindowsOfAnySizeGiveTheOneShotDigest) {
  const std::vector<unsigned char> data = Pattern(5000, 21);
  unsigned char expected[16];
  ASSERT_EQ(Md5Digest(&data[0], 5000, expected), 1);
  Md5Stream stream;
  ASSERT_TRUE(stream.Ok());
  for (size_t window : {1u, 63u, 64u, 65u, 4096u, 5000u}) {
    for (size_t offset = 0; offset < data.size(); offset += window)
      stream.Update(&data[offset], std::min(window, data.size() - offset));
    unsigned char digest[16];
    ASSERT_TRUE(stream.Final(digest));  // also starts the next digest
    EXPECT_EQ(Hex(digest, 16), Hex(expected, 16)) << window;
  }
}

TEST(Md5StreamTest, FinalOfNothingIsTheEmptyDigest) {
  Md5Stream stream;
  unsigned char digest[16];
  stream.Update("ignored", 0);
  ASSERT_TRUE(stream.Final(digest));
  EXPECT_EQ(Hex(digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Rc4StreamTest, KeystreamContinuesAcrossWindows) {
  const std::vector<unsigned char> key = Pattern(16, 30);
  const std::vector<unsigned char> data = Pattern(3000, 31);
  std::vector<unsigned char> expected(data.size());
  ASSERT_EQ(Rc4Decrypt(&key[0], 16, &data[0], 3000, &expected[0]), 1);
  for (size_t window : {1u, 7u, 8u, 1000u, 3000u}) {
    Rc4Stream stream(&key[0], 16);
    ASSERT_TRUE(stream.Ok());
    std::vector<unsigned char> out = data;
    for (size_t offset = 0; offset < out.size(); offset += window) {
      size_t n = std::min(window, out.size() - offset);
      ASSERT_TRUE(stream.Process(&out[offset], &out[offset], n));
    }
    EXPECT_EQ(out, expected) << window;
  }
}

TEST(Rc4StreamTest, RefusedKeyMakesEveryCallFail) {
  unsigned char key[257] = {0};
  for (uint32_t length : {0u, 257u}) {
    Rc4Stream stream(key, length);
    EXPECT_FALSE(stream.Ok());
    unsigned char out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(stream.Process("abcd", out, 4));
    EXPECT_EQ(out[0], 1);
  }
}

TEST(StreamsTest, LeaveNothingBehindAndWipeWhatTheyFree) {
  MemoryProbe probe;
  {
    Md5Stream md5;
    md5.Update("abc", 3);
    Rc4Stream rc4("key", 3);
    unsigned char out[3];
    ASSERT_TRUE(rc4.Process("abc", out, 3));
  }
  EXPECT_EQ(probe.live(), 0u);
  EXPECT_EQ(probe.unwipedFrees(), 0);
}

}  // namespace
