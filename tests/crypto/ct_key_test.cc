// Key objects: creation, validation, storing and reading key data.
#include <string.h>

#include <gtest/gtest.h>

#include "crypto/ct_algorithm.h"
#include "crypto/ct_key.h"
#include "tests/crypto/memory_probe.h"

namespace {

int NoFormat(const CtKeyFormat** format) {
  *format = nullptr;
  return 0;
}

class CtKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CtCreateKey(&key_), kCtOk); }
  void TearDown() override {
    CtDestroyKey(&key_);
    EXPECT_EQ(key_, nullptr);
    EXPECT_EQ(probe_.live(), 0u);
    EXPECT_EQ(probe_.unwipedFrees(), 0);
  }
  CtStatus Set(const char* text) {
    CtBytes bytes = {reinterpret_cast<const unsigned char*>(text),
                     static_cast<uint32_t>(strlen(text))};
    return CtSetKey(key_, CtKeyBytes, &bytes);
  }
  MemoryProbe probe_;
  CtKey* key_ = nullptr;
};

TEST_F(CtKeyTest, StoresACopyOfTheBytes) {
  char text[] = "secret";
  ASSERT_EQ(Set(text), kCtOk);
  memset(text, 'X', 6);
  void* value = nullptr;
  ASSERT_EQ(CtGetKeyValue(key_, &kCtKeyFormatBytes, &value), kCtOk);
  const CtBytes* bytes = static_cast<const CtBytes*>(value);
  ASSERT_EQ(bytes->length, 6u);
  EXPECT_EQ(memcmp(bytes->data, "secret", 6), 0);
  EXPECT_EQ(key_->memory.count, 3u);  // copy, CtBytes, attribute array
}

TEST_F(CtKeyTest, EmptyKeyDataStillAllocates) {
  ASSERT_EQ(Set(""), kCtOk);
  void* value = nullptr;
  ASSERT_EQ(CtGetKeyValue(key_, &kCtKeyFormatBytes, &value), kCtOk);
  EXPECT_EQ(static_cast<const CtBytes*>(value)->length, 0u);
}

TEST_F(CtKeyTest, SetKeyStatuses) {
  CtAlgorithm* algorithm = nullptr;
  ASSERT_EQ(CtCreateAlgorithm(&algorithm), kCtOk);
  CtBytes bytes = {reinterpret_cast<const unsigned char*>("k"), 1};
  EXPECT_EQ(CtSetKey(reinterpret_cast<CtKey*>(algorithm), CtKeyBytes, &bytes),
            kCtInvalidKey);
  EXPECT_EQ(CtSetKey(key_, NoFormat, &bytes), kCtWrongKind);
  EXPECT_EQ(CtSetKey(nullptr, CtKeyBytes, &bytes), kCtInvalidKey);
  EXPECT_EQ(CtSetKey(nullptr, NoFormat, &bytes), kCtWrongKind);  // getter first
  EXPECT_EQ(Set("first"), kCtOk);
  EXPECT_EQ(Set("second"), kCtKeyAlreadySet);
  void* value = nullptr;
  ASSERT_EQ(CtGetKeyValue(key_, &kCtKeyFormatBytes, &value), kCtOk);
  EXPECT_EQ(static_cast<const CtBytes*>(value)->length, 5u);  // first stays
  CtDestroyAlgorithm(&algorithm);
}

TEST_F(CtKeyTest, GetKeyValueStatuses) {
  static const CtKeyFormat kOther = {nullptr, [](void**, CtKey*) {
                                       return CtStatus(kCtKeyCannotDerive);
                                     }};
  void* value = nullptr;
  EXPECT_EQ(CtGetKeyValue(nullptr, &kCtKeyFormatBytes, &value), kCtInvalidKey);
  EXPECT_EQ(CtGetKeyValue(key_, &kCtKeyFormatBytes, &value), kCtKeyEmpty);
  ASSERT_EQ(Set("abc"), kCtOk);
  EXPECT_EQ(CtGetKeyValue(key_, &kOther, &value), kCtKeyCannotDerive);
}

// A format that can derive its value is asked once; the value is then kept
// with the key as a further attribute.
int g_derivations = 0;
int g_derived = 0;
CtStatus DeriveCounted(void** value, CtKey*) {
  ++g_derivations;
  *value = &g_derived;
  return kCtOk;
}

TEST_F(CtKeyTest, DerivedValuesAreKept) {
  static const CtKeyFormat kDerived = {nullptr, DeriveCounted};
  ASSERT_EQ(Set("abc"), kCtOk);
  g_derivations = 0;
  for (int k = 0; k < 2; ++k) {
    void* value = nullptr;
    ASSERT_EQ(CtGetKeyValue(key_, &kDerived, &value), kCtOk);
    EXPECT_EQ(value, &g_derived);
  }
  EXPECT_EQ(g_derivations, 1);
  EXPECT_EQ(key_->attributes.count, 2u);
}

// Every allocation of create and store, failed in turn: a clean 518 and a
// key that can still be destroyed without leaks.
TEST_F(CtKeyTest, MemoryFailuresAreReportedAndLeakNothing) {
  CtDestroyKey(&key_);
  for (int n = 1;; ++n) {
    probe_.FailAllocation(n);
    CtStatus status = CtCreateKey(&key_);
    if (status == kCtOk) status = Set("abc");
    CtDestroyKey(&key_);
    EXPECT_EQ(probe_.live(), 0u) << n;
    if (status == kCtOk) break;
    EXPECT_EQ(status, kCtNoMemory) << n;
    ASSERT_LT(n, 20);
  }
  probe_.FailAllocation(1);
  key_ = reinterpret_cast<CtKey*>(1);
  EXPECT_EQ(CtCreateKey(&key_), kCtNoMemory);
  EXPECT_EQ(key_, nullptr);
}

TEST_F(CtKeyTest, DestroyOfNullOrForeignHandlesFreesNothing) {
  CtKey* none = nullptr;
  CtDestroyKey(&none);
  EXPECT_EQ(none, nullptr);

  CtKey fake;
  memset(&fake, 0, sizeof fake);
  fake.kind = kCtKeyTag;  // right tag, wrong self
  CtKey* handle = &fake;
  CtDestroyKey(&handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(fake.kind, kCtKeyTag);  // untouched

  CtAlgorithm* algorithm = nullptr;
  ASSERT_EQ(CtCreateAlgorithm(&algorithm), kCtOk);
  handle = reinterpret_cast<CtKey*>(algorithm);  // another kind of object
  CtDestroyKey(&handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(CtAlgorithmIsValid(algorithm));
  CtDestroyAlgorithm(&algorithm);
}

TEST_F(CtKeyTest, DestroyWipesEveryBlock) {
  ASSERT_EQ(Set("a key that must not linger"), kCtOk);
  const int allocations = probe_.allocations();
  CtDestroyKey(&key_);
  EXPECT_EQ(allocations, 5);  // object, entries, copy, CtBytes, pairs...
  EXPECT_EQ(probe_.live(), 0u);  // ...all freed
  EXPECT_EQ(probe_.unwipedFrees(), 0);  // and all wiped first
}

}  // namespace
