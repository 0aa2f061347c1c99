// Tracked memory and attribute lists.
#include "crypto/ct_mem_list.h"

#include "crypto/ct_memory.h"

namespace {

// Appends an entry, growing the entries array by ten when it is full.
CtStatus AddEntry(CtMemList* list, void* block, uint32_t size) {
  if (list->count + 1 > list->capacity) {
    uint32_t capacity = list->count + 10;
    CtMemBlock* entries =
        static_cast<CtMemBlock*>(CtAlloc(capacity * sizeof(CtMemBlock)));
    if (!entries) return kCtNoMemory;
    uint32_t oldBytes = list->capacity * sizeof(CtMemBlock);
    CtCopy(entries, list->entries, list->count * sizeof(CtMemBlock));
    if (list->entries) {
      CtFill(list->entries, 0, oldBytes);
      CtFree(list->entries);
    }
    list->entries = entries;
    list->capacity = capacity;
  }
  CtMemBlock* entry = &list->entries[list->count++];
  entry->block = block;
  entry->size = size;
  entry->release = 0;
  return kCtOk;
}

CtMemBlock* FindEntry(CtMemList* list, const void* block) {
  if (!block) return 0;
  for (uint32_t k = 0; k < list->count; ++k)
    if (list->entries[k].block == block) return &list->entries[k];
  return 0;
}

// Registers a fresh block p (null when its allocation failed) and hands it
// out; a block that cannot be registered is wiped and freed.
CtStatus Track(CtMemList* list, void* p, uint32_t size, void** block) {
  if (!p) return kCtNoMemory;
  if (AddEntry(list, p, size) != kCtOk) {
    CtFill(p, 0, size);
    CtFree(p);
    return kCtNoMemory;
  }
  *block = p;
  return kCtOk;
}

}  // namespace

CtStatus CtMemListAlloc(CtMemList* list, uint32_t size, void** block) {
  *block = 0;
  if (size == 0) size = 1;  // what CtAlloc really gives, so it is all wiped
  return Track(list, CtAlloc(size), size, block);
}

CtStatus CtMemListResize(CtMemList* list, void** block, uint32_t size) {
  if (size == 0) size = 1;
  CtMemBlock* entry = FindEntry(list, *block);
  if (!entry) {
    // An untracked block (in this system only null): resize, then register.
    void* p = CtRealloc(*block, size);
    *block = 0;
    return Track(list, p, size, block);
  }
  // A tracked block moves by copy, so that the old one is wiped before it
  // is freed (a plain realloc would free it with its contents). On failure
  // the old block is released all the same, as a failed CtRealloc does.
  void* p = CtAlloc(size);
  if (p) CtCopy(p, entry->block, entry->size < size ? entry->size : size);
  CtFill(entry->block, 0, entry->size);
  CtFree(entry->block);
  entry->block = p;
  entry->size = p ? size : 0;
  *block = p;
  return p ? kCtOk : kCtNoMemory;
}

void CtMemListRelease(CtMemList* list) {
  for (uint32_t k = 0; k < list->count; ++k) {
    CtMemBlock* entry = &list->entries[k];
    if (!entry->block) continue;
    if (entry->release) {
      entry->release(entry->block);
    } else {
      CtFill(entry->block, 0, entry->size);
      CtFree(entry->block);
    }
    entry->block = 0;
  }
  list->count = 0;
  if (list->entries) {
    CtFill(list->entries, 0, list->capacity * sizeof(CtMemBlock));
    CtFree(list->entries);
  }
  list->entries = 0;
  list->capacity = 0;
}

CtStatus CtAttrAppend(CtMemList* memory, CtAttrList* attributes,
                      const void* type, void* value) {
  void* pairs = attributes->pairs;
  CtStatus status =
      CtMemListResize(memory, &pairs, (attributes->count + 1) * sizeof(CtAttr));
  if (status != kCtOk) {
    // The old array was freed with the failed resize: keep the object
    // consistent by forgetting its pairs.
    attributes->pairs = 0;
    attributes->count = 0;
    return status;
  }
  attributes->pairs = static_cast<CtAttr*>(pairs);
  attributes->pairs[attributes->count].type = type;
  attributes->pairs[attributes->count].value = value;
  attributes->count++;
  return kCtOk;
}

int CtAttrFind(const CtAttrList* attributes, const void* type, void** value) {
  for (uint32_t k = 0; k < attributes->count; ++k) {
    if (attributes->pairs[k].type == type) {
      *value = attributes->pairs[k].value;
      return 1;
    }
  }
  return 0;
}
