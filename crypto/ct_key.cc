// Key objects and the byte-string key format.
#include "crypto/ct_key.h"

#include "crypto/ct_memory.h"

namespace {

// Copies the caller's bytes and a CtBytes describing the copy into the
// key's tracked memory, and records it as the byte-string attribute.
CtStatus StoreBytes(CtKey* key, const void* data) {
  // data must point to a CtBytes; its bytes are copied, so the caller's buffer need not stay alive
  // after this returns.
  const CtBytes* source = static_cast<const CtBytes*>(data);
  void* copy;
  // Both blocks go into key->memory, so CtDestroyKey wipes and frees them; on an early failure
  // return, a block already allocated stays tracked and goes with the key.
  CtStatus status = CtMemListAlloc(&key->memory, source->length, &copy);
  if (status != kCtOk) return status;
  CtCopy(copy, source->data, source->length);
  void* record;
  status = CtMemListAlloc(&key->memory, sizeof(CtBytes), &record);
  if (status != kCtOk) return status;
  CtBytes* bytes = static_cast<CtBytes*>(record);
  bytes->data = static_cast<const unsigned char*>(copy);
  bytes->length = source->length;
  // The attribute's value is the tracked CtBytes record, which CtGetKeyValue hands back for
  // kCtKeyFormatBytes.
  return CtAttrAppend(&key->memory, &key->attributes, &kCtKeyFormatBytes,
                      bytes);
}

// The byte string cannot be made from other formats. CtGetKeyValue reaches this only when no
// byte-string attribute is present.
CtStatus DeriveBytes(void** /*value*/, CtKey* /*key*/) {
  return kCtKeyCannotDerive;
}

}  // namespace

const CtKeyFormat kCtKeyFormatBytes = {StoreBytes, DeriveBytes};

// Has the CtKeyFormatGetter shape, so this is what callers pass to CtSetKey.
int CtKeyBytes(const CtKeyFormat** format) {
  *format = &kCtKeyFormatBytes;
  return 1;
}

CtStatus CtCreateKey(CtKey** key) {
  CtKey* k = static_cast<CtKey*>(CtAlloc(sizeof(CtKey)));
  *key = k;
  if (!k) return kCtNoMemory;
  // Zeroing leaves memory and attributes as empty lists (count 0, null arrays), which CtSetKey and
  // CtGetKeyValue read as no key data.
  CtFill(k, 0, sizeof(CtKey));
  k->kind = kCtKeyTag;
  k->self = k;
  return kCtOk;
}

int CtKeyIsValid(const CtKey* key) {
  // A null key passes, so callers that need an object check for null themselves.
  return !key || (key->self == key && key->kind == kCtKeyTag);
}

void CtDestroyKey(CtKey** key) {
  CtKey* k = *key;
  if (!k) return;
  *key = 0;
  // *key is already cleared, so even a handle that fails validation is dropped on the caller's
  // side.
  if (!CtKeyIsValid(k)) return;
  // self is cleared first, so the object fails CtKeyIsValid during and after teardown.
  k->self = 0;
  CtMemListRelease(&k->memory);
  CtFill(k, 0, sizeof(CtKey));
  CtFree(k);
}

CtStatus CtSetKey(CtKey* key, CtKeyFormatGetter getter, const void* data) {
  if (!CtKeyIsValid(key)) return kCtInvalidKey;
  const CtKeyFormat* format = 0;
  if (!getter(&format)) return kCtWrongKind;
  if (!key) return kCtInvalidKey;
  // Only an empty key can be set; any attribute, including one cached by CtGetKeyValue, makes this
  // fail.
  if (key->attributes.count > 0) return kCtKeyAlreadySet;
  return format->store(key, data);
}

CtStatus CtGetKeyValue(CtKey* key, const CtKeyFormat* format, void** value) {
  if (!key) return kCtInvalidKey;
  if (key->attributes.count == 0) return kCtKeyEmpty;
  // A value stored or derived earlier comes straight from the list, without calling derive again.
  if (CtAttrFind(&key->attributes, format, value)) return kCtOk;
  void* derived = 0;
  CtStatus status = format->derive(&derived, key);
  if (status != kCtOk) return status;
  *value = derived;
  // The derived value is cached as an attribute so the next call finds it.
  return CtAttrAppend(&key->memory, &key->attributes, format, derived);
}
