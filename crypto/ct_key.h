// Key objects and key formats. The byte-string format (CtKeyBytes, data a
// CtBytes) is the only one.
#ifndef QLM_CRYPTO_CT_KEY_H
#define QLM_CRYPTO_CT_KEY_H

#include <stdint.h>

#include "crypto/ct_mem_list.h"
#include "crypto/ct_status.h"

// The key object. Callers hold it as an opaque handle; the fields are
// visible for the toolkit's own code and its tests.
struct CtKey {
  CtMemList memory;
  CtAttrList attributes;  // key data, one pair per format asked for
  // Keeps kind and self at their offsets in an algorithm object, so that a
  // handle of the other kind fails validation without reading past it.
  uintptr_t reserved[2];
  uintptr_t kind;         // kCtKeyTag
  CtKey* self;            // its own address while alive
};

// Marks key objects (algorithm objects carry a different tag).
const uintptr_t kCtKeyTag = 0x4b657921;

// A key format: store puts data into an empty key; derive makes this
// format's value from the key's data in other formats.
struct CtKeyFormat {
  CtStatus (*store)(CtKey* key, const void* data);
  CtStatus (*derive)(void** value, CtKey* key);
};

// Names a key format: writes its address and returns nonzero.
typedef int (*CtKeyFormatGetter)(const CtKeyFormat** format);

// The byte-string key format's data and value.
struct CtBytes {
  const unsigned char* data;
  uint32_t length;
};

extern const CtKeyFormat kCtKeyFormatBytes;
int CtKeyBytes(const CtKeyFormat** format);

// Creates an empty key into *key; 518 (and *key null) if memory runs out.
CtStatus CtCreateKey(CtKey** key);

// Destroys a valid key (wiping everything it owns); an invalid or null one
// frees nothing. Sets *key to null in every case.
void CtDestroyKey(CtKey** key);

// 1 when key is null or a live key object.
int CtKeyIsValid(const CtKey* key);

// Stores data in the format that getter names. 530 invalid key; 517 the
// getter returned 0; 530 null key; 526 key data already set; 518.
CtStatus CtSetKey(CtKey* key, CtKeyFormatGetter getter, const void* data);

// The key's value in format: 530 null key, 529 no data, the format's
// derive status (542 for the byte string) when it cannot be made.
CtStatus CtGetKeyValue(CtKey* key, const CtKeyFormat* format, void** value);

#endif
