// Memory functions and tracked memory lists.
#include <string.h>

#include <gtest/gtest.h>

#include "crypto/ct_mem_list.h"
#include "crypto/ct_memory.h"
#include "tests/crypto/memory_probe.h"

namespace {

TEST(CtMemory, FillCopyMove) {
  char buffer[8] = "abcdefg";
  CtFill(buffer, 'x', 0);
  CtCopy(buffer, "zz", 0);
  CtMove(buffer, buffer + 1, 0);
  EXPECT_STREQ(buffer, "abcdefg");
  CtFill(buffer + 1, 'x', 2);
  EXPECT_STREQ(buffer, "axxdefg");
  CtCopy(buffer, "12", 2);
  EXPECT_STREQ(buffer, "12xdefg");
  CtMove(buffer + 2, buffer, 4);  // overlapping, forwards
  EXPECT_STREQ(buffer, "1212xdg");
  CtMove(buffer, buffer + 3, 4);  // overlapping, backwards
  EXPECT_STREQ(buffer, "2xdgxdg");
}

TEST(CtMemory, CompareIsUnsigned) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t n;
    int expected;
  } cases[] = {
      {"abc", "abd", 3, -1}, {"abd", "abc", 3, 1},   {"abc", "abc", 3, 0},
      {"abc", "xyz", 0, 0},  {"\x80", "\x7f", 1, 1}, {"\x01", "\xff", 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CtCompare(c.a, c.b, c.n), c.expected) << c.a << " " << c.b;
}

TEST(CtMemory, ZeroBytesStillAllocate) {
  MemoryProbe probe;
  void* p = CtAlloc(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(probe.largest(), 1u);
  p = CtRealloc(p, 0);
  ASSERT_NE(p, nullptr);
  CtFree(p);
  CtFree(nullptr);
  EXPECT_EQ(probe.live(), 0u);
}

TEST(CtMemory, ReallocOfNullAllocatesAndFailureFreesTheBlock) {
  MemoryProbe probe;
  void* p = CtRealloc(nullptr, 10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(probe.live(), 1u);
  probe.FailAllocation(1);
  EXPECT_EQ(CtRealloc(p, 100), nullptr);
  EXPECT_EQ(probe.live(), 0u);  // p was freed, nothing leaks
}

class CtMemListTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CtMemListRelease(&list_);
    EXPECT_EQ(probe_.live(), 0u);
    EXPECT_EQ(probe_.unwipedFrees(), 0);
  }
  MemoryProbe probe_;
  CtMemList list_ = {0, 0, nullptr};
};

TEST_F(CtMemListTest, GrowsByTenEntries) {
  void* block;
  for (int k = 0; k < 11; ++k) {
    ASSERT_EQ(CtMemListAlloc(&list_, 16, &block), kCtOk);
    memset(block, 0xee, 16);
    EXPECT_EQ(list_.capacity, k < 10 ? 10u : 20u);
  }
  EXPECT_EQ(list_.count, 11u);
}

TEST_F(CtMemListTest, FailedAllocationLeavesNothing) {
  void* block = &list_;
  probe_.FailAllocation(1);  // the block itself
  EXPECT_EQ(CtMemListAlloc(&list_, 16, &block), kCtNoMemory);
  EXPECT_EQ(block, nullptr);
  probe_.FailAllocation(2);  // the entries array
  EXPECT_EQ(CtMemListAlloc(&list_, 16, &block), kCtNoMemory);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(list_.count, 0u);
  EXPECT_EQ(probe_.live(), 0u);
}

TEST_F(CtMemListTest, ResizeKeepsTheEntryAndRegistersNewBlocks) {
  void* block = nullptr;
  ASSERT_EQ(CtMemListResize(&list_, &block, 8), kCtOk);  // null: registered
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(list_.count, 1u);
  memcpy(block, "1234567", 8);
  ASSERT_EQ(CtMemListResize(&list_, &block, 4000), kCtOk);
  EXPECT_EQ(list_.count, 1u);
  EXPECT_EQ(list_.entries[0].block, block);
  EXPECT_EQ(list_.entries[0].size, 4000u);
  EXPECT_STREQ(static_cast<char*>(block), "1234567");

  probe_.FailAllocation(1);
  EXPECT_EQ(CtMemListResize(&list_, &block, 8000), kCtNoMemory);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(list_.entries[0].block, nullptr);  // the old block is gone
}

TEST_F(CtMemListTest, AttributesFirstMatchWins) {
  static const int kTypeA = 0, kTypeB = 0;
  CtAttrList attributes = {0, nullptr};
  int one = 1, two = 2, three = 3;
  void* value = nullptr;
  EXPECT_EQ(CtAttrFind(&attributes, &kTypeA, &value), 0);
  ASSERT_EQ(CtAttrAppend(&list_, &attributes, &kTypeA, &one), kCtOk);
  ASSERT_EQ(CtAttrAppend(&list_, &attributes, &kTypeB, &two), kCtOk);
  ASSERT_EQ(CtAttrAppend(&list_, &attributes, &kTypeA, &three), kCtOk);
  EXPECT_EQ(attributes.count, 3u);
  EXPECT_EQ(list_.count, 1u);  // one tracked array, resized
  EXPECT_EQ(CtAttrFind(&attributes, &kTypeA, &value), 1);
  EXPECT_EQ(value, &one);
  EXPECT_EQ(CtAttrFind(&attributes, &kTypeB, &value), 1);
  EXPECT_EQ(value, &two);

  probe_.FailAllocation(1);
  EXPECT_EQ(CtAttrAppend(&list_, &attributes, &kTypeB, &one), kCtNoMemory);
  EXPECT_EQ(attributes.count, 0u);  // consistent: no dangling pairs
  EXPECT_EQ(CtAttrFind(&attributes, &kTypeA, &value), 0);
}

}  // namespace
