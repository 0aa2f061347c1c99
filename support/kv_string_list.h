// KV_PtrList and KV_StringList: an append-only pointer array growing by 100
// slots, and the list of owned strings built on it.
#ifndef QLM_SUPPORT_KV_STRING_LIST_H
#define QLM_SUPPORT_KV_STRING_LIST_H

#include <stdint.h>

class KV_String;

class KV_PtrList {
 public:
  KV_PtrList();
  ~KV_PtrList();
  // Adds n slots; code 2 when they cannot be had (the old array stays),
  // code 6 for a negative n.
  void Grow(int32_t n);
  int32_t Push(void* item);          // returns the index it was stored at
  void* Get(int32_t index) const;    // throws code 6 unless 0 <= index < Count
  void ReleaseArray();

  int32_t Capacity;
  int32_t Count;
  void** Items;

 private:
  KV_PtrList(const KV_PtrList&);
  KV_PtrList& operator=(const KV_PtrList&);
};

class KV_StringList : public KV_PtrList {
 public:
  KV_StringList();
  ~KV_StringList();
  // Appends an owned copy of text (null adds an empty string) and returns
  // its index; code 2 leaves the list as it was.
  int32_t AddCopy(const char* text);
  char* TextAt(int32_t index) const;  // null for an empty element or a null slot
  const KV_String& At(int32_t index) const;  // code 6 also for a null slot
  // Deletes the elements from index count on and keeps the first count
  // (the array too); a count outside [0, Count] changes nothing.
  void DeleteFrom(int32_t count);
  void DeleteAll();
};

#endif
