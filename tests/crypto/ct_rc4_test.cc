// RC4 core and method: published keystreams, the key schedule at its
// limits, splitting, in-place use and the method's statuses.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ct_key.h"
#include "crypto/ct_rc4.h"
#include "crypto/ct_rc4_method.h"
#include "crypto/ct_status.h"
#include "tests/crypto/test_util.h"

namespace {

// Textbook RC4, one byte at a time: the oracle for the fast core.
std::vector<unsigned char> ReferenceRc4(const std::vector<unsigned char>& key,
                                        const std::vector<unsigned char>& in) {
  unsigned char S[256];
  for (int k = 0; k < 256; ++k) S[k] = static_cast<unsigned char>(k);
  int j = 0;
  for (int k = 0; k < 256; ++k) {
    j = (j + S[k] + key[k % key.size()]) % 256;
    std::swap(S[k], S[j]);
  }
  std::vector<unsigned char> out(in.size());
  int i = 0;
  j = 0;
  for (size_t k = 0; k < in.size(); ++k) {
    i = (i + 1) % 256;
    j = (j + S[i]) % 256;
    std::swap(S[i], S[j]);
    out[k] = in[k] ^ S[(S[i] + S[j]) % 256];
  }
  return out;
}

std::vector<unsigned char> Rc4(const std::vector<unsigned char>& key,
                               const std::vector<unsigned char>& in) {
  CtRC4Context context;
  CtRC4Setup(&context, &key[0], static_cast<uint32_t>(key.size()));
  std::vector<unsigned char> out(in.size());
  CtRC4Process(&context, out.data(), in.data(), static_cast<uint32_t>(in.size()));
  return out;
}

// RFC 6229: keys 0x01 0x02 ... of each length; keystream at four offsets.
TEST(Rc4, Rfc6229Keystreams) {
  struct Case {
    size_t keyBits;
    const char* at[4];  // offsets 0, 240, 1008, 4080
  } cases[] = {
      {40, {"b2396305f03dc027ccc3524a0a1118a8", "28cb1132c96ce286421dcaadb8b69eae",
            "45129048e6a0ed0b56b490338f078da5", "068326a2118416d21f9d04b2cd1ca050"}},
      {56, {"293f02d47f37c9b633f2af5285feb46b", "914f02531c9218810df60f67e338154c",
            "f3b9a7e3b297bf9ad804512f9063eff1", "f3172ceffc3b3d997c85ccd5af1a950c"}},
      {64, {"97ab8a1bf0afb96132f2f67258da15a8", "9636ebc9841926f4f7d1f362bddf6e18",
            "273c9c4b27f322e4e716ef53a47de7a4", "d5fa5a3469d29aaaf83d23589db8c85b"}},
      {80, {"ede3b04643e586cc907dc21851709902", "3cfd6cb58ee0fdde640176ad0000044d",
            "a64f70af88ae56b6f87581c0e23e6b08", "1f135ed14ce60a91369d2322bef25e3c"}},
      {128, {"9ac7cc9a609d1ef7b2932899cde41b97", "065902e4b620f6cc36c8589f66432f2b",
             "e7a72574f8782ae26aabcf9ebcd66065", "ff38265c1642c1abe8d3c2fe5e572bf8"}},
      {192, {"0595e57fe5f0bb3c706edac8a4b2db11", "b06b9b1e195d13d8f4a7995c4553ac05",
             "2753cc83988afa3e1688a1d3b42c9a02", "29a0b8aed54a132324c62e423f54b4c8"}},
      {256, {"eaa6bd25880bf93d3f5d1e4ca2611d91", "114ae344ded71b35f2e60febad727fd8",
             "c799b596738f6b018c76c74b1759bd90", "a13a7c79c7e119b5ab0296ab28c300b9"}},
  };
  const size_t offsets[4] = {0, 240, 1008, 4080};
  for (const Case& c : cases) {
    std::vector<unsigned char> key(c.keyBits / 8);
    for (size_t k = 0; k < key.size(); ++k) key[k] = static_cast<unsigned char>(k + 1);
    std::vector<unsigned char> stream = Rc4(key, std::vector<unsigned char>(4096));
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(Hex(&stream[offsets[k]], 16), c.at[k])
          << c.keyBits << "-bit key at " << offsets[k];
  }
}

// Key lengths at the limits, and lengths that make the schedule wrap the
// key at odd places, against the textbook form.
TEST(Rc4, MatchesTheTextbookForm) {
  const std::vector<unsigned char> text = Pattern(1037, 3);
  for (size_t keyLength : {1u, 3u, 4u, 255u, 256u}) {
    const std::vector<unsigned char> key = Pattern(keyLength, 11 + keyLength);
    EXPECT_EQ(Rc4(key, text), ReferenceRc4(key, text)) << keyLength;
  }
}

TEST(Rc4, DecryptingTheEncryptionGivesTheText) {
  const std::vector<unsigned char> key = Pattern(16, 5);
  const std::vector<unsigned char> text = Pattern(100, 6);
  EXPECT_EQ(Rc4(key, Rc4(key, text)), text);
}

TEST(Rc4, SplitsAndInPlaceGiveTheSameOutput) {
  const std::vector<unsigned char> key = Pattern(7, 9);
  const std::vector<unsigned char> text = Pattern(531, 10);
  const std::vector<unsigned char> whole = Rc4(key, text);
  for (size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 500u}) {
    CtRC4Context context;
    CtRC4Setup(&context, &key[0], 7);
    std::vector<unsigned char> buffer = text;
    for (size_t offset = 0; offset < buffer.size(); offset += piece) {
      size_t n = std::min(piece, buffer.size() - offset);
      CtRC4Process(&context, &buffer[offset], &buffer[offset],
                   static_cast<uint32_t>(n));  // in place
    }
    EXPECT_EQ(buffer, whole) << "pieces of " << piece;
  }
}

// The method table, as the cipher engine calls it.
class Rc4MethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = Pattern(5, 2);
    CtBytes bytes = {&key_[0], 5};
    uint32_t size = 0;
    ASSERT_EQ(CtRC4Ops.contextSize(&size, &bytes, 0), 0);
    ASSERT_EQ(size, 268u);
    ASSERT_EQ(CtRC4Ops.keySetup(&context_, &bytes, 0, 0, 0), 0);
  }
  std::vector<unsigned char> key_;
  CtRC4Context context_;
};

TEST_F(Rc4MethodTest, ContextSizeAcceptsKeysOf1To256Bytes) {
  std::vector<unsigned char> key(257);
  for (uint32_t length : {0u, 1u, 256u, 257u}) {
    CtBytes bytes = {&key[0], length};
    uint32_t size = 7;
    int status = CtRC4Ops.contextSize(&size, &bytes, 0);
    bool accepted = length >= 1 && length <= 256;
    EXPECT_EQ(status, accepted ? 0 : kCtMethodBadKeyLength) << length;
    EXPECT_EQ(size, accepted ? 268u : 7u) << length;
  }
}

TEST_F(Rc4MethodTest, UpdateBeyondCapacityWritesNothing) {
  unsigned char in[8] = {0}, out[8];
  memset(out, 0x77, sizeof out);
  uint32_t written = 99;
  EXPECT_EQ(CtRC4Ops.update(&context_, out, &written, 7, in, 8, 0),
            kCtMethodOutputTooSmall);
  EXPECT_EQ(written, 99u);
  EXPECT_EQ(Hex(out, 8), "7777777777777777");
  // The keystream did not move: a fitting update gives the first bytes.
  EXPECT_EQ(CtRC4Ops.update(&context_, out, &written, 8, in, 8, 0), 0);
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 8),
            ReferenceRc4(key_, std::vector<unsigned char>(8)));
}

TEST_F(Rc4MethodTest, AfterFinalOnlyEmptyUpdatesSucceed) {
  unsigned char in[4] = {0}, out[4];
  uint32_t written = 55;
  EXPECT_EQ(CtRC4Ops.final(&context_, out, &written, 4, 0), 0);
  EXPECT_EQ(written, 0u);

  written = 55;
  EXPECT_EQ(CtRC4Ops.update(&context_, out, &written, 4, in, 0, 0), 0);
  EXPECT_EQ(written, 55u);
  EXPECT_EQ(CtRC4Ops.update(&context_, out, &written, 4, in, 4, 0),
            kCtMethodInactive);
  EXPECT_EQ(CtRC4Ops.final(&context_, out, &written, 4, 0), kCtMethodInactive);
  EXPECT_EQ(written, 0u);
}

TEST_F(Rc4MethodTest, LengthQueries) {
  uint32_t length = 0;
  EXPECT_EQ(CtRC4Ops.outputLength(&context_, &length, 1234), 0);
  EXPECT_EQ(length, 1234u);
  EXPECT_EQ(CtRC4Ops.blockLength(&context_, &length), 0);
  EXPECT_EQ(length, 1u);
}

}  // namespace
