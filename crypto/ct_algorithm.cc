// Algorithm objects and their digest and decryption operations.
#include "crypto/ct_algorithm.h"

#include <stddef.h>

#include "crypto/ct_key.h"
#include "crypto/ct_memory.h"

static_assert(sizeof(CtKey) == sizeof(CtAlgorithm) &&
                  offsetof(CtKey, kind) == offsetof(CtAlgorithm, kind) &&
                  offsetof(CtKey, self) == offsetof(CtAlgorithm, self),
              "key and algorithm handles are validated at the same offsets");

namespace {

// The common checks of every operation after init: a valid object with an
// engine of the wanted kind that an init has made ready.
CtStatus CheckReady(const CtAlgorithm* algorithm, CtEngineKindEntry kind) {
  if (!CtAlgorithmIsValid(algorithm)) return kCtInvalidAlgorithm;
  if (!algorithm->engine) return kCtNoEngine;
  if (algorithm->engine->kind != kind) return kCtWrongKind;
  if (!(algorithm->flags & kCtReady)) return kCtNotInitialized;
  return kCtOk;
}

CtStatus CheckCipherReady(const CtAlgorithm* algorithm,
                          const CtAlgorithm* random) {
  if (!CtAlgorithmIsValid(algorithm)) return kCtInvalidAlgorithm;
  if (random && !CtAlgorithmIsValid(random)) return kCtInvalidRandom;
  return CheckReady(algorithm, CtCipherEngineKind);
}

CtStatus CheckInit(const CtAlgorithm* algorithm, const CtKey* key,
                   CtEngineKindEntry kind) {
  if (!CtAlgorithmIsValid(algorithm)) return kCtInvalidAlgorithm;
  if (!CtKeyIsValid(key)) return kCtInvalidKey;
  if (!algorithm->engine) return kCtNoEngine;
  if (algorithm->engine->kind != kind) return kCtWrongKind;
  return kCtOk;
}

}  // namespace

CtStatus CtAttachType(const CtAlgType* type, CtAlgorithm* algorithm,
                      void* parameter) {
  return CtAttrAppend(&algorithm->memory, &algorithm->attributes, type,
                      parameter);
}

CtStatus CtTypeCannotDerive(const CtAlgType*, CtAlgorithm*) {
  return kCtTypeCannotDerive;
}

int CtAlgorithmIsValid(const CtAlgorithm* algorithm) {
  return algorithm && algorithm->self == algorithm &&
         algorithm->kind == kCtAlgorithmTag;
}

CtStatus CtCreateAlgorithm(CtAlgorithm** algorithm) {
  CtAlgorithm* a = static_cast<CtAlgorithm*>(CtAlloc(sizeof(CtAlgorithm)));
  *algorithm = a;
  if (!a) return kCtNoMemory;
  CtFill(a, 0, sizeof(CtAlgorithm));
  a->kind = kCtAlgorithmTag;
  a->self = a;
  return kCtOk;
}

void CtDestroyAlgorithm(CtAlgorithm** algorithm) {
  CtAlgorithm* a = *algorithm;
  *algorithm = 0;
  if (!CtAlgorithmIsValid(a)) return;
  a->self = 0;
  CtDestroyEngine(a->engine);
  a->engine = 0;
  CtMemListRelease(&a->memory);
  CtFill(a, 0, sizeof(CtAlgorithm));
  CtFree(a);
}

CtStatus CtSetAlgorithm(CtAlgorithm* algorithm, CtAlgTypeGetter getter,
                        void* parameter) {
  if (!CtAlgorithmIsValid(algorithm)) return kCtInvalidAlgorithm;
  const CtAlgType* type = 0;
  if (getter(&type) != 0) return kCtBadTypeGetter;
  if (algorithm->attributes.count > 0) return kCtAlgorithmAlreadySet;
  CtStatus status = type->ops->attach(type, algorithm, parameter);
  if (status != kCtOk) return status;
  if (type->ops->makeEngine) {
    algorithm->engine = type->ops->makeEngine(type, algorithm);
    if (!algorithm->engine) return kCtNoMemory;
  }
  return kCtOk;
}

CtStatus CtDigestInit(CtAlgorithm* algorithm, CtKey* key,
                      CtMethodList methods, void* passThrough) {
  CtStatus status = CheckInit(algorithm, key, CtDigestEngineKind);
  if (status != kCtOk) return status;
  CtEngine* engine = algorithm->engine;
  status = CtDigestEngine(engine)->init(engine, key, methods, passThrough);
  if (status == kCtOk) algorithm->flags |= kCtReady;
  return status;
}

CtStatus CtDigestUpdate(CtAlgorithm* algorithm, const void* data,
                        uint32_t length, void* passThrough) {
  CtStatus status = CheckReady(algorithm, CtDigestEngineKind);
  if (status != kCtOk) return status;
  CtEngine* engine = algorithm->engine;
  return CtDigestEngine(engine)->update(engine, data, length, passThrough);
}

CtStatus CtDigestFinal(CtAlgorithm* algorithm, unsigned char* output,
                       uint32_t* outLength, uint32_t capacity,
                       void* passThrough) {
  CtStatus status = CheckReady(algorithm, CtDigestEngineKind);
  if (status != kCtOk) return status;
  CtEngine* engine = algorithm->engine;
  return CtDigestEngine(engine)->final(engine, output, outLength, capacity,
                                       passThrough);
}

CtStatus CtDecryptInit(CtAlgorithm* algorithm, CtKey* key,
                       CtMethodList methods, void* passThrough) {
  CtStatus status = CheckInit(algorithm, key, CtCipherEngineKind);
  if (status != kCtOk) return status;
  CtEngine* engine = algorithm->engine;
  status =
      CtCipherEngine(engine)->decryptInit(engine, key, methods, passThrough);
  if (status == kCtOk) algorithm->flags |= kCtReady;
  return status;
}

CtStatus CtDecryptUpdate(CtAlgorithm* algorithm, unsigned char* output,
                         uint32_t* outLength, uint32_t capacity,
                         const unsigned char* input, uint32_t inputLength,
                         CtAlgorithm* random, void* passThrough) {
  CtStatus status = CheckCipherReady(algorithm, random);
  if (status != kCtOk) return status;
  CtEngine* engine = algorithm->engine;
  return CtCipherEngine(engine)->decryptUpdate(
      engine, output, outLength, capacity, input, inputLength, passThrough);
}

CtStatus CtDecryptFinal(CtAlgorithm* algorithm, unsigned char* output,
                        uint32_t* outLength, uint32_t capacity,
                        CtAlgorithm* random, void* passThrough) {
  CtStatus status = CheckCipherReady(algorithm, random);
  if (status != kCtOk) return status;
  CtEngine* engine = algorithm->engine;
  return CtCipherEngine(engine)->decryptFinal(engine, output, outLength,
                                              capacity, passThrough);
}
