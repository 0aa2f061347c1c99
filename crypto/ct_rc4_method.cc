// The RC4 algorithm type and method records.
#include "crypto/ct_rc4_method.h"

#include "crypto/ct_key.h"
#include "crypto/ct_rc4.h"

static_assert(sizeof(CtRC4Context) == 268, "RC4 context layout");

namespace {

CtRC4Context* Context(void* context) {
  return static_cast<CtRC4Context*>(context);
}

int ContextSize(uint32_t* size, void* keyValue, void*) {
  const CtBytes* key = static_cast<const CtBytes*>(keyValue);
  // Rejects a null key and lengths outside 1..256, the range CtRC4Setup needs; KeySetup does not
  // check again, so this must run first.
  if (!key || key->length < 1 || key->length > 256)
    return kCtMethodBadKeyLength;
  *size = sizeof(CtRC4Context);
  return 0;
}

// Resets i, j and the active flag, even on a context already in use.
int KeySetup(void* context, void* keyValue, void*, uint32_t, void*) {
  const CtBytes* key = static_cast<const CtBytes*>(keyValue);
  CtRC4Setup(Context(context), key->data, key->length);
  return 0;
}

int Update(void* context, unsigned char* output, uint32_t* outLength,
           uint32_t capacity, const unsigned char* input, uint32_t length,
           void*) {
  // Output is always as long as input, so capacity must cover length.
  if (length > capacity) return kCtMethodOutputTooSmall;
  // Empty input returns 0 before the active check and leaves outLength untouched.
  if (length == 0) return 0;
  CtRC4Context* rc4 = Context(context);
  // After Final the context refuses data until KeySetup runs again.
  if (!rc4->active) return kCtMethodInactive;
  CtRC4Process(rc4, output, input, length);
  *outLength = length;
  return 0;
}

int Final(void* context, unsigned char*, uint32_t* outLength, uint32_t,
          void*) {
  *outLength = 0;
  CtRC4Context* rc4 = Context(context);
  // A second Final on the same context fails the same way.
  if (!rc4->active) return kCtMethodInactive;
  rc4->active = 0;
  return 0;
}

// Output length equals input length and the block length is 1: no padding or buffering.
int OutputLength(void*, uint32_t* outLength, uint32_t inputLength) {
  *outLength = inputLength;
  return 0;
}

int BlockLength(void*, uint32_t* outLength) {
  *outLength = 1;
  return 0;
}

// The engine's parameter is the value stored with the RC4 attribute.
CtEngine* MakeEngine(const CtAlgType* type, CtAlgorithm* algorithm) {
  void* parameter;
  // Null engine when the algorithm object holds no attribute of this type.
  if (!CtAttrFind(&algorithm->attributes, type, &parameter)) return 0;
  return CtMakeCipherEngine(type, parameter);
}

const CtAlgTypeOps kTypeOps = {CtAttachType, MakeEngine, CtTypeCannotDerive};

}  // namespace

const CtCipherOps CtRC4Ops = {ContextSize, KeySetup,    Update, Final,
                              OutputLength, BlockLength, 0,      0};
const CtAlgType kCtAlgTypeRC4 = {&kTypeOps, 0};
// Both directions share CtRC4Ops, since applying the keystream is the same XOR either way.
const CtMethod CtMethodRC4Decrypt = {&kCtAlgTypeRC4, kCtDirectionDecrypt,
                                     &kCtKeyFormatBytes, &CtRC4Ops};
const CtMethod CtMethodRC4Encrypt = {&kCtAlgTypeRC4, kCtDirectionEncrypt,
                                     &kCtKeyFormatBytes, &CtRC4Ops};

int CtAlgRC4(const CtAlgType** type) {
  *type = &kCtAlgTypeRC4;
  return 0;
}
