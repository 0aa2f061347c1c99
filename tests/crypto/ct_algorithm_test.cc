// Algorithm objects: the status of every check, the method search and the
// life of the method context.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ct_algorithm.h"
#include "crypto/ct_key.h"
#include "crypto/ct_md5_method.h"
#include "crypto/ct_rc4_method.h"
#include "tests/crypto/memory_probe.h"
#include "tests/crypto/test_util.h"

namespace {

int RefuseKey(uint32_t*, void*, void*) { return kCtMethodBadKeyLength; }
int BadTypeGetter(const CtAlgType** type) {
  *type = nullptr;
  return 1;
}

// An RC4 decryption record whose method refuses every key.
const CtCipherOps kRefusingOps = {RefuseKey, nullptr, nullptr, nullptr,
                                  nullptr,   nullptr, nullptr, nullptr};
const CtMethod kRefusingRecord = {&kCtAlgTypeRC4, kCtDirectionDecrypt,
                                  &kCtKeyFormatBytes, &kRefusingOps};

const CtMethod* const kMd5List[] = {&CtMethodMD5, nullptr};
const CtMethod* const kDecryptList[] = {&CtMethodRC4Decrypt, nullptr};
const CtMethod* const kEncryptList[] = {&CtMethodRC4Encrypt, nullptr};
const CtMethod* const kEmptyList[] = {nullptr};
const CtMethod* const kRefusingList[] = {&kRefusingRecord, nullptr};
const CtMethod* const kRefusingThenRc4[] = {&kRefusingRecord, &CtMethodMD5,
                                            &CtMethodRC4Decrypt, nullptr};

class CtAlgorithmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (CtAlgorithm** a : {&untyped_, &md5_, &rc4_, &md5Ready_, &rc4Ready_})
      ASSERT_EQ(CtCreateAlgorithm(a), kCtOk);
    ASSERT_EQ(CtSetAlgorithm(md5_, CtAlgMD5, nullptr), kCtOk);
    ASSERT_EQ(CtSetAlgorithm(md5Ready_, CtAlgMD5, nullptr), kCtOk);
    ASSERT_EQ(CtSetAlgorithm(rc4_, CtAlgRC4, nullptr), kCtOk);
    ASSERT_EQ(CtSetAlgorithm(rc4Ready_, CtAlgRC4, nullptr), kCtOk);
    ASSERT_EQ(CtCreateKey(&emptyKey_), kCtOk);
    key_ = MakeKey(5);
    ASSERT_EQ(CtDigestInit(md5Ready_, nullptr, kMd5List, nullptr), kCtOk);
    ASSERT_EQ(CtDecryptInit(rc4Ready_, key_, kDecryptList, nullptr), kCtOk);
  }
  void TearDown() override {
    for (CtAlgorithm** a : {&untyped_, &md5_, &rc4_, &md5Ready_, &rc4Ready_})
      CtDestroyAlgorithm(a);
    for (CtKey* key : keys_) CtDestroyKey(&key);
    CtDestroyKey(&emptyKey_);
    EXPECT_EQ(probe_.live(), 0u);
    EXPECT_EQ(probe_.unwipedFrees(), 0);
  }
  CtKey* MakeKey(uint32_t length) {
    std::vector<unsigned char> bytes(length + 1, 0x42);
    CtBytes data = {&bytes[0], length};
    CtKey* key = nullptr;
    EXPECT_EQ(CtCreateKey(&key), kCtOk);
    EXPECT_EQ(CtSetKey(key, CtKeyBytes, &data), kCtOk);
    keys_.push_back(key);
    return key;
  }
  CtStatus Decrypt(CtAlgorithm* a, uint32_t n, uint32_t capacity,
                   CtAlgorithm* random = nullptr) {
    unsigned char in[16] = {0}, out[16];
    uint32_t written = 0;
    return CtDecryptUpdate(a, out, &written, capacity, in, n, random, nullptr);
  }
  CtStatus DecryptFinal(CtAlgorithm* a, CtAlgorithm* random = nullptr) {
    unsigned char out[1];
    uint32_t written = 0;
    return CtDecryptFinal(a, out, &written, 1, random, nullptr);
  }
  CtStatus DigestFinal(CtAlgorithm* a, uint32_t capacity) {
    unsigned char out[16];
    uint32_t written = 0;
    return CtDigestFinal(a, out, &written, capacity, nullptr);
  }

  MemoryProbe probe_;
  CtAlgorithm* untyped_ = nullptr;
  CtAlgorithm* md5_ = nullptr;
  CtAlgorithm* rc4_ = nullptr;
  CtAlgorithm* md5Ready_ = nullptr;
  CtAlgorithm* rc4Ready_ = nullptr;
  CtKey* emptyKey_ = nullptr;
  CtKey* key_ = nullptr;
  std::vector<CtKey*> keys_;
};

// Each row: the operation and the status that its first failing check gives.
TEST_F(CtAlgorithmTest, StatusOfEachCheck) {
  CtAlgorithm* notAnObject = reinterpret_cast<CtAlgorithm*>(key_);
  CtKey* notAKey = reinterpret_cast<CtKey*>(md5_);
  struct Case {
    const char* what;
    CtStatus expected;
    std::function<CtStatus()> run;
  } cases[] = {
      {"set on a typed object", kCtAlgorithmAlreadySet,
       [&] { return CtSetAlgorithm(md5_, CtAlgRC4, nullptr); }},
      {"set with a failing getter", kCtBadTypeGetter,
       [&] { return CtSetAlgorithm(untyped_, BadTypeGetter, nullptr); }},
      {"set on a null object", kCtInvalidAlgorithm,
       [&] { return CtSetAlgorithm(nullptr, CtAlgMD5, nullptr); }},
      {"digest init on a key object", kCtInvalidAlgorithm,
       [&] { return CtDigestInit(notAnObject, nullptr, kMd5List, nullptr); }},
      {"digest init with a foreign key", kCtInvalidKey,
       [&] { return CtDigestInit(md5_, notAKey, kMd5List, nullptr); }},
      {"digest init untyped", kCtNoEngine,
       [&] { return CtDigestInit(untyped_, nullptr, kMd5List, nullptr); }},
      {"digest init on RC4", kCtWrongKind,
       [&] { return CtDigestInit(rc4_, nullptr, kMd5List, nullptr); }},
      {"digest init with RC4 records", kCtNoMethod,
       [&] { return CtDigestInit(md5_, nullptr, kDecryptList, nullptr); }},
      {"digest init with an empty list", kCtNoMethod,
       [&] { return CtDigestInit(md5_, nullptr, kEmptyList, nullptr); }},
      {"digest update untyped", kCtNoEngine,
       [&] { return CtDigestUpdate(untyped_, "x", 1, nullptr); }},
      {"digest update on RC4", kCtWrongKind,
       [&] { return CtDigestUpdate(rc4Ready_, "x", 1, nullptr); }},
      {"digest update before init", kCtNotInitialized,
       [&] { return CtDigestUpdate(md5_, "x", 1, nullptr); }},
      {"digest final before init", kCtNotInitialized,
       [&] { return DigestFinal(md5_, 16); }},
      {"digest final with 15 bytes", kCtOutputTooSmall,
       [&] { return DigestFinal(md5Ready_, 15); }},
      {"decrypt init on MD5", kCtWrongKind,
       [&] { return CtDecryptInit(md5_, key_, kDecryptList, nullptr); }},
      {"decrypt init untyped", kCtNoEngine,
       [&] { return CtDecryptInit(untyped_, key_, kDecryptList, nullptr); }},
      {"decrypt init with a foreign key", kCtInvalidKey,
       [&] { return CtDecryptInit(rc4_, notAKey, kDecryptList, nullptr); }},
      {"decrypt init with a null key", kCtInvalidKey,
       [&] { return CtDecryptInit(rc4_, nullptr, kDecryptList, nullptr); }},
      {"decrypt init with an empty key", kCtKeyEmpty,
       [&] { return CtDecryptInit(rc4_, emptyKey_, kDecryptList, nullptr); }},
      {"decrypt init, 0-byte key", kCtKeyRefused,
       [&] { return CtDecryptInit(rc4_, MakeKey(0), kDecryptList, nullptr); }},
      {"decrypt init, 257-byte key", kCtKeyRefused,
       [&] { return CtDecryptInit(rc4_, MakeKey(257), kDecryptList, nullptr); }},
      {"decrypt init, encryption record only", kCtNoMethod,
       [&] { return CtDecryptInit(rc4_, key_, kEncryptList, nullptr); }},
      {"decrypt init, refusing record only", kCtKeyRefused,
       [&] { return CtDecryptInit(rc4_, key_, kRefusingList, nullptr); }},
      {"decrypt update before init", kCtNotInitialized,
       [&] { return Decrypt(rc4_, 4, 4); }},
      {"decrypt update with a bad generator", kCtInvalidRandom,
       [&] { return Decrypt(rc4Ready_, 4, 4, notAnObject); }},
      {"decrypt update on MD5", kCtWrongKind,
       [&] { return Decrypt(md5Ready_, 4, 4); }},
      {"decrypt update beyond capacity", kCtOutputTooSmall,
       [&] { return Decrypt(rc4Ready_, 5, 4); }},
      {"decrypt update, valid generator", kCtOk,
       [&] { return Decrypt(rc4Ready_, 4, 4, md5_); }},
      {"decrypt final with a bad generator", kCtInvalidRandom,
       [&] { return DecryptFinal(rc4Ready_, notAnObject); }},
      {"decrypt final untyped", kCtNoEngine,
       [&] { return DecryptFinal(untyped_); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
  EXPECT_EQ(rc4_->flags & kCtReady, 0u);  // no failed init made it ready
}

TEST_F(CtAlgorithmTest, FinishedCipherRefusesDataUntilTheNextInit) {
  ASSERT_EQ(DecryptFinal(rc4Ready_), kCtOk);
  EXPECT_EQ(Decrypt(rc4Ready_, 0, 0), kCtOk);
  EXPECT_EQ(Decrypt(rc4Ready_, 4, 4), kCtCipherInactive);
  EXPECT_EQ(DecryptFinal(rc4Ready_), kCtCipherInactive);
  ASSERT_EQ(CtDecryptInit(rc4Ready_, key_, kDecryptList, nullptr), kCtOk);
  EXPECT_EQ(Decrypt(rc4Ready_, 4, 4), kCtOk);
}

// The first record that fits fails with 528; the search goes on past a
// record of another type to the one that accepts the key.
TEST_F(CtAlgorithmTest, SearchTakesTheFirstRecordThatBinds) {
  ASSERT_EQ(CtDecryptInit(rc4_, key_, kRefusingThenRc4, nullptr), kCtOk);
  EXPECT_EQ(rc4_->engine->chosen, &CtRC4Ops);
  unsigned char in[8] = {0}, out[8], expected[8];
  uint32_t written = 0;
  ASSERT_EQ(CtDecryptUpdate(rc4_, out, &written, 8, in, 8, nullptr, nullptr),
            kCtOk);
  EXPECT_EQ(written, 8u);
  ASSERT_EQ(CtDecryptUpdate(rc4Ready_, expected, &written, 8, in, 8, nullptr,
                            nullptr),
            kCtOk);
  EXPECT_EQ(Hex(out, 8), Hex(expected, 8));
}

TEST_F(CtAlgorithmTest, RepeatedInitReusesTheContextAndRestarts) {
  void* context = rc4Ready_->engine->slot.context;
  unsigned char in[8] = {0}, first[8], again[8];
  uint32_t written = 0;
  ASSERT_EQ(CtDecryptUpdate(rc4Ready_, first, &written, 8, in, 8, nullptr, nullptr), kCtOk);
  const int allocations = probe_.allocations();
  ASSERT_EQ(CtDecryptInit(rc4Ready_, key_, kDecryptList, nullptr), kCtOk);
  EXPECT_EQ(rc4Ready_->engine->slot.context, context);
  EXPECT_EQ(probe_.allocations(), allocations);
  ASSERT_EQ(CtDecryptUpdate(rc4Ready_, again, &written, 8, in, 8, nullptr, nullptr), kCtOk);
  EXPECT_EQ(Hex(again, 8), Hex(first, 8));

  context = md5Ready_->engine->slot.context;
  ASSERT_EQ(CtDigestInit(md5Ready_, nullptr, kMd5List, nullptr), kCtOk);
  EXPECT_EQ(md5Ready_->engine->slot.context, context);
}

// A failed init leaves no method behind: update must not run the old one.
TEST_F(CtAlgorithmTest, FailedReinitLeavesNoMethodToRun) {
  EXPECT_EQ(CtDecryptInit(rc4Ready_, MakeKey(300), kDecryptList, nullptr),
            kCtKeyRefused);
  EXPECT_EQ(Decrypt(rc4Ready_, 4, 4), kCtNotInitialized);
}

TEST_F(CtAlgorithmTest, DestroyOfNullOrForeignHandlesFreesNothing) {
  CtAlgorithm* none = nullptr;
  CtDestroyAlgorithm(&none);
  EXPECT_EQ(none, nullptr);
  CtAlgorithm fake;
  memset(&fake, 0, sizeof fake);
  fake.kind = kCtAlgorithmTag;
  CtAlgorithm* handle = &fake;
  CtDestroyAlgorithm(&handle);
  EXPECT_EQ(handle, nullptr);
  CtAlgorithm* keyAsAlgorithm = reinterpret_cast<CtAlgorithm*>(key_);
  CtDestroyAlgorithm(&keyAsAlgorithm);
  EXPECT_EQ(keyAsAlgorithm, nullptr);
  EXPECT_TRUE(CtKeyIsValid(key_));
}

TEST_F(CtAlgorithmTest, DestroyWipesContextEngineAndBlocks) {
  const size_t before = probe_.live();
  CtDestroyAlgorithm(&rc4Ready_);  // holds an RC4 permutation
  CtDestroyAlgorithm(&md5Ready_);
  EXPECT_EQ(rc4Ready_, nullptr);
  // object, entries, pairs, engine and context for each
  EXPECT_EQ(before - probe_.live(), 10u);
  EXPECT_EQ(probe_.unwipedFrees(), 0);
}

// Every allocation of a whole digest and decryption failed in turn: each
// ends in 518 (or success once no allocation fails) and destroy frees all.
TEST_F(CtAlgorithmTest, EveryAllocationFailureIsReported) {
  for (int n = 1;; ++n) {
    probe_.FailAllocation(n);
    CtAlgorithm* a = nullptr;
    CtStatus status = CtCreateAlgorithm(&a);
    if (status == kCtOk) status = CtSetAlgorithm(a, CtAlgRC4, nullptr);
    if (status == kCtOk) status = CtDecryptInit(a, key_, kDecryptList, nullptr);
    if (status == kCtOk) status = Decrypt(a, 4, 4);
    const int tried = probe_.allocations();
    CtDestroyAlgorithm(&a);
    if (status == kCtOk) {
      EXPECT_LT(tried, n);
      probe_.FailAllocation(0);
      break;
    }
    EXPECT_EQ(status, kCtNoMemory) << n;
    ASSERT_LT(n, 20);
  }
  // A failure after the attribute is attached leaves a typed object
  // without an engine.
  CtAlgorithm* a = nullptr;
  ASSERT_EQ(CtCreateAlgorithm(&a), kCtOk);
  probe_.FailAllocation(3);  // pairs and entries succeed, the engine fails
  EXPECT_EQ(CtSetAlgorithm(a, CtAlgMD5, nullptr), kCtNoMemory);
  EXPECT_EQ(CtSetAlgorithm(a, CtAlgMD5, nullptr), kCtAlgorithmAlreadySet);
  EXPECT_EQ(CtDigestInit(a, nullptr, kMd5List, nullptr), kCtNoEngine);
  CtDestroyAlgorithm(&a);
}

}  // namespace
