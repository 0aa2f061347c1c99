// KV_PtrList and KV_StringList: an append-only pointer array growing by 100
// slots, and the list of owned strings built on it.
#include "support/kv_string_list.h"

#include <new>

#include "support/kv_exception.h"
#include "support/kv_memory.h"
#include "support/kv_string.h"

KV_PtrList::KV_PtrList() : Capacity(0), Count(0), Items(0) {}

KV_PtrList::~KV_PtrList() { ReleaseArray(); }

// On failure the list keeps its old array and stays usable.
void KV_PtrList::Grow(int32_t n) {
  if (n < 0) RaiseError(KV_ErrIndex);
  if (n > INT32_MAX - Capacity) RaiseError(KV_ErrMemory);
  int32_t capacity = Capacity + n;
  // A 32-bit size_t cannot hold the array size of every 32-bit capacity.
  if (static_cast<size_t>(capacity) > SIZE_MAX / sizeof(void*))
    RaiseError(KV_ErrMemory);
  size_t bytes = static_cast<size_t>(capacity) * sizeof(void*);
  void** items = static_cast<void**>(Items ? KV_Realloc(Items, bytes) : KV_Malloc(bytes));
  if (!items) RaiseError(KV_ErrMemory);
  Capacity = capacity;
  Items = items;
}

int32_t KV_PtrList::Push(void* item) {
  if (Capacity <= Count) Grow(100);
  Items[Count] = item;
  return Count++;
}

void* KV_PtrList::Get(int32_t index) const {
  if (index < 0 || index >= Count) RaiseError(KV_ErrIndex);
  return Items[index];
}

void KV_PtrList::ReleaseArray() {
  KV_Free(Items);
  Items = 0;
  Capacity = 0;
  Count = 0;
}

KV_StringList::KV_StringList() {}

KV_StringList::~KV_StringList() { DeleteAll(); }

namespace {

// Owns a new element until the list has taken it: whatever raises before
// then, the element and its text are released.
struct PendingElement {
  KV_String* element;
  ~PendingElement() {
    if (!element) return;
    element->~KV_String();
    KV_Free(element);
  }
};

}  // namespace

// Storage that cannot be had is reported as code 2 rather than stored as a
// null element, so every element has a string to read. A failure adds
// nothing and leaves nothing allocated.
int32_t KV_StringList::AddCopy(const char* text) {
  void* storage = KV_Malloc(sizeof(KV_String));
  if (!storage) RaiseError(KV_ErrMemory);
  PendingElement pending = {new (storage) KV_String()};
  *pending.element = text;
  int32_t index = Push(pending.element);
  pending.element = 0;
  return index;
}

char* KV_StringList::TextAt(int32_t index) const {
  KV_String* element = static_cast<KV_String*>(Get(index));
  return element ? element->Text() : 0;
}

// A null slot (only a raw Push can make one) has no string to refer to.
const KV_String& KV_StringList::At(int32_t index) const {
  KV_String* element = static_cast<KV_String*>(Get(index));
  if (!element) RaiseError(KV_ErrIndex);
  return *element;
}

void KV_StringList::DeleteFrom(int32_t count) {
  if (count < 0 || count > Count) return;
  for (int32_t i = count; i < Count; ++i) {
    KV_String* element = static_cast<KV_String*>(Items[i]);
    if (element) {
      element->~KV_String();
      KV_Free(element);
    }
  }
  Count = count;
}

void KV_StringList::DeleteAll() {
  DeleteFrom(0);
  ReleaseArray();
}
