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
  void Grow(int32_t n);              // throws code 2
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
  int32_t AddCopy(const char* text);  // a null pointer adds an empty string
  char* TextAt(int32_t index) const;  // null for an empty element
  const KV_String& At(int32_t index) const;
  void DeleteAll();
};

#endif
