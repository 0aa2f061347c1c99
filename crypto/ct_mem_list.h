// Tracked memory and attribute lists: the blocks and (type, value) pairs
// that a toolkit object owns.
#ifndef QLM_CRYPTO_CT_MEM_LIST_H
#define QLM_CRYPTO_CT_MEM_LIST_H

#include <stdint.h>

#include "crypto/ct_status.h"

// One tracked heap block; release is null in this system (the list wipes
// and frees the block itself).
struct CtMemBlock {
  void* block;  // null once released
  uint32_t size;
  void (*release)(void* block);
};

// The blocks an object owns. The entries array is allocated with CtAlloc
// and is not itself tracked.
struct CtMemList {
  uint32_t count;
  uint32_t capacity;
  CtMemBlock* entries;
};

// One attribute: type is a CtAlgType or a CtKeyFormat.
struct CtAttr {
  const void* type;
  void* value;
};

// The attributes of an object; pairs is a tracked block of its CtMemList.
struct CtAttrList {
  uint32_t count;
  CtAttr* pairs;
};

// Allocates size bytes into *block and tracks them. 518 on failure, with
// *block null and nothing left allocated.
CtStatus CtMemListAlloc(CtMemList* list, uint32_t size, void** block);

// Resizes the tracked block *block, keeping its contents (an untracked or
// null one is registered after the resize). 518 on failure: the old block
// is wiped and freed, its entry emptied and *block set to null.
CtStatus CtMemListResize(CtMemList* list, void** block, uint32_t size);

// Wipes and frees every tracked block (count becomes 0), then wipes and
// frees the entries array.
void CtMemListRelease(CtMemList* list);

// Appends (type, value), growing the pair array by one tracked resize.
// On 518 the list is left empty (its array is gone).
CtStatus CtAttrAppend(CtMemList* memory, CtAttrList* attributes,
                      const void* type, void* value);

// The first pair of that type: 1 and its value in *value, else 0.
int CtAttrFind(const CtAttrList* attributes, const void* type, void** value);

#endif
