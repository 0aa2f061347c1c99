// The MD5 algorithm type and method record.
#include "crypto/ct_md5_method.h"

#include "crypto/ct_md5.h"

// Ties the 88 bytes that ContextSize reports and the header states to the real struct.
static_assert(sizeof(CtMD5Context) == 88, "MD5 context layout");

namespace {

CtMD5Context* Context(void* context) {
  return static_cast<CtMD5Context*>(context);
}

// The parameter is ignored; MD5 needs no setup data.
int ContextSize(uint32_t* size, void*) {
  *size = sizeof(CtMD5Context);
  return 0;
}

int Init(void* context, void*, void*) {
  CtMD5Init(Context(context));
  return 0;
}

int Update(void* context, const void* data, uint32_t length, void*) {
  CtMD5Update(Context(context), data, length);
  return 0;
}

// outLength is set before the check, so a caller with too small a buffer learns the size needed;
// output is not written then and the context stays unfinished.
int Final(void* context, unsigned char* output, uint32_t* outLength,
          uint32_t capacity, void*) {
  *outLength = 16;
  if (capacity < 16) return kCtMethodOutputTooSmall;
  CtMD5Final(Context(context), output);
  return 0;
}

int DigestLength(void*, uint32_t* outLength) {
  *outLength = 16;
  return 0;
}

CtEngine* MakeEngine(const CtAlgType* type, CtAlgorithm*) {
  // Digest engines get a null parameter; the algorithm object is not read.
  return CtMakeDigestEngine(type, 0);
}

const CtAlgTypeOps kTypeOps = {CtAttachType, MakeEngine, CtTypeCannotDerive};

}  // namespace

const CtDigestOps CtMD5Ops = {ContextSize, Init, Update, Final, DigestLength};
const CtAlgType kCtAlgTypeMD5 = {&kTypeOps, 0};
// A digest needs no key, so keyFormat is null; direction is 0.
const CtMethod CtMethodMD5 = {&kCtAlgTypeMD5, kCtDirectionDecrypt, 0,
                              &CtMD5Ops};

int CtAlgMD5(const CtAlgType** type) {
  *type = &kCtAlgTypeMD5;
  return 0;
}
