// Tests of KV_PtrList and KV_StringList: growth by 100 slots, checked
// indexes, ownership and allocation failures.
#include "support/kv_string_list.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "support/kv_string.h"
#include "tests/support/support_test_util.h"

namespace {

std::string Name(int i) {
  char text[16];
  snprintf(text, sizeof text, "dir%d", i);
  return text;
}

void AddNames(KV_StringList& list, int from, int to) {
  for (int i = from; i < to; ++i) ASSERT_EQ(i, list.AddCopy(Name(i).c_str()));
}

void ExpectNames(const KV_StringList& list, int count) {
  ASSERT_EQ(count, list.Count);
  for (int i = 0; i < count; ++i) ASSERT_STREQ(Name(i).c_str(), list.TextAt(i)) << i;
}

TEST(KV_StringListTest, GrowsByAHundredSlots) {
  struct Case {
    int count, capacity;
  } cases[] = {{1, 100}, {100, 100}, {101, 200}, {200, 200}, {201, 300}, {250, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    KV_StringList list;
    AddNames(list, 0, c.count);
    EXPECT_EQ(c.capacity, list.Capacity);
    ExpectNames(list, c.count);  // the elements survive every reallocation
  }
}

TEST(KV_StringListTest, EmptyTextsGiveElementsWithoutText) {
  const char* null_text = nullptr;
  KV_StringList list;
  EXPECT_EQ(0, list.AddCopy(null_text));
  EXPECT_EQ(1, list.AddCopy(""));
  EXPECT_EQ(2, list.AddCopy("x"));
  EXPECT_EQ(nullptr, list.TextAt(0));
  EXPECT_EQ(nullptr, list.TextAt(1));
  EXPECT_EQ(0, list.At(0).Length());
  EXPECT_STREQ("x", list.TextAt(2));
}

TEST(KV_StringListTest, ElementsAreCopies) {
  char text[] = "original";
  KV_StringList list;
  list.AddCopy(text);
  text[0] = 'X';
  EXPECT_STREQ("original", list.TextAt(0));
  EXPECT_NE(text, list.TextAt(0));
}

TEST(KV_StringListTest, IndexesOutsideTheListAreRejected) {
  KV_StringList list;
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { list.TextAt(0); }));
  AddNames(list, 0, 3);
  EXPECT_STREQ("dir2", list.TextAt(list.Count - 1));
  // Within the capacity but past Count, or negative as a signed number
  // (a stored index of 2^31 or more): never read.
  for (int32_t index : {3, 99, 100, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { list.TextAt(index); }));
    EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { list.Get(index); }));
    EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { list.At(index); }));
  }
}

TEST(KV_StringListTest, DeleteAllEmptiesTheListForReuse) {
  KV_StringList list;
  list.DeleteAll();  // never had an element
  EXPECT_EQ(0, list.Capacity);
  EXPECT_EQ(0, list.Count);
  EXPECT_EQ(nullptr, list.Items);

  AddNames(list, 0, 150);
  list.DeleteAll();
  EXPECT_EQ(0, list.Capacity);
  EXPECT_EQ(0, list.Count);
  EXPECT_EQ(nullptr, list.Items);
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { list.TextAt(0); }));

  EXPECT_EQ(0, list.AddCopy("again"));
  EXPECT_EQ(100, list.Capacity);
  EXPECT_STREQ("again", list.TextAt(0));
}

TEST(KV_StringListTest, DeleteFromKeepsTheFirstElementsAndTheArray) {
  KV_StringList list;
  AddNames(list, 0, 5);
  for (int32_t outside : {-1, 6, INT32_MAX}) list.DeleteFrom(outside);
  EXPECT_EQ(5, list.Count);
  list.DeleteFrom(5);  // nothing after the last
  EXPECT_EQ(5, list.Count);
  list.DeleteFrom(2);
  EXPECT_EQ(2, list.Count);
  EXPECT_EQ(100, list.Capacity);
  EXPECT_STREQ("dir1", list.TextAt(1));
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { list.TextAt(2); }));
  EXPECT_EQ(2, list.AddCopy("next"));  // the slot is reused, the old text gone
  EXPECT_STREQ("next", list.TextAt(2));
  list.DeleteFrom(0);
  EXPECT_EQ(0, list.Count);
}

TEST(KV_StringListTest, NullSlotsAreSkippedAndHaveNoText) {
  // Only a raw Push makes a null slot; the list must survive it.
  KV_StringList list;
  list.AddCopy("a");
  EXPECT_EQ(1, list.Push(nullptr));
  list.AddCopy("c");
  EXPECT_EQ(nullptr, list.TextAt(1));
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { list.At(1); }));
  EXPECT_STREQ("c", list.TextAt(2));
}  // the destructor skips the null slot and frees the others once

TEST(KV_PtrListTest, HoldsPointersItDoesNotOwn) {
  int values[250];
  KV_PtrList list;
  for (int i = 0; i < 250; ++i) ASSERT_EQ(i, list.Push(&values[i]));
  EXPECT_EQ(300, list.Capacity);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(&values[i], list.Get(i));
  list.ReleaseArray();  // frees only the array, not the stack values
  EXPECT_EQ(0, list.Count);
  EXPECT_EQ(0, list.Capacity);
  EXPECT_EQ(nullptr, list.Items);
}

TEST(KV_PtrListTest, GrowAddsExactlyTheSlotsAsked) {
  KV_PtrList list;
  list.Grow(7);
  EXPECT_EQ(7, list.Capacity);
  EXPECT_EQ(0, list.Count);
  for (int i = 0; i < 7; ++i) list.Push(nullptr);
  EXPECT_EQ(7, list.Capacity);
  list.Push(nullptr);
  EXPECT_EQ(107, list.Capacity);
  EXPECT_EQ(KV_ErrIndex, CodeThrownBy([&] { list.Grow(-1); }));
  EXPECT_EQ(KV_ErrMemory, CodeThrownBy([&] { list.Grow(INT32_MAX); }));
  EXPECT_EQ(107, list.Capacity);
}

// AddCopy on an empty list, a list with room and a full list, with each of
// its allocations failing in turn (element storage, the string's buffer,
// the array): code 2, nothing added, the old elements intact, and the list
// still usable; nothing leaks (the sanitizer build checks that).
TEST(KV_StringListTest, FailedAddCopyAddsNothing) {
  for (int before : {0, 42, 100, 200}) {
    SCOPED_TRACE(before);
    int failures = 0;
    for (int nth = 1;; ++nth) {
      KV_StringList list;
      AddNames(list, 0, before);
      int32_t capacity = list.Capacity;
      bool fired;
      int32_t code;
      {
        FailNthAllocation fail(nth);
        code = CodeThrownBy([&] { list.AddCopy(Name(before).c_str()); });
        fired = fail.Fired();
      }
      if (!fired) {
        EXPECT_EQ(kNothingThrown, code);
        ExpectNames(list, before + 1);
        break;
      }
      ++failures;
      EXPECT_EQ(KV_ErrMemory, code) << "allocation " << nth;
      EXPECT_EQ(capacity, list.Capacity);
      ExpectNames(list, before);
      EXPECT_EQ(before, list.AddCopy(Name(before).c_str()));
      ExpectNames(list, before + 1);
    }
    // Storage and buffer always; the array too when the list is full.
    EXPECT_EQ(before % 100 == 0 ? 3 : 2, failures);
  }
}

}  // namespace
