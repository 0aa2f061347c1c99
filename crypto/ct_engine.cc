// Engines of the digest and cipher kinds, the method search and the
// method-context slot.
#include "crypto/ct_engine.h"

#include "crypto/ct_key.h"
#include "crypto/ct_memory.h"

namespace {

inline CtStatus Translate(int methodStatus) {
  return methodStatus == 0 ? kCtOk : CtMapMethodStatus(methodStatus);
}

// Statuses that end a method search at once instead of trying the next record.
inline bool StopsSearch(CtStatus status) {
  return status == kCtNoMemory || status == kCtMethodFailure ||
         status == kCtFatal523;
}

void DestroyContext(CtEngine* engine) {
  CtContextSlot* slot = &engine->slot;
  if (slot->context) {
    CtFill(slot->context, 0, slot->size);
    CtFree(slot->context);
  }
  slot->context = 0;
  slot->size = 0;
}

// ---- digest kind ----

const CtDigestOps* DigestMethod(const CtEngine* engine) {
  return static_cast<const CtDigestOps*>(engine->chosen);
}

CtStatus BindDigest(CtEngine* engine, void* /*value*/, uint32_t /*extra*/,
                    const CtMethod* method, void* passThrough) {
  const CtDigestOps* ops = static_cast<const CtDigestOps*>(method->operations);
  uint32_t size = 0;
  CtStatus status = Translate(ops->contextSize(&size, engine->parameter));
  if (status != kCtOk) return status;
  status = CtResizeContextSlot(&engine->slot, size);
  if (status != kCtOk) return status;
  return Translate(
      ops->init(engine->slot.context, engine->parameter, passThrough));
}

CtStatus DigestInit(CtEngine* engine, CtKey* key, CtMethodList methods,
                    void* passThrough) {
  return CtFindMethod(engine, kCtDirectionDecrypt, key, 0, methods,
                      passThrough);
}

CtStatus DigestUpdate(CtEngine* engine, const void* data, uint32_t length,
                      void* passThrough) {
  const CtDigestOps* ops = DigestMethod(engine);
  if (!ops) return kCtNotInitialized;
  return Translate(ops->update(engine->slot.context, data, length, passThrough));
}

CtStatus DigestFinal(CtEngine* engine, unsigned char* output,
                     uint32_t* outLength, uint32_t capacity,
                     void* passThrough) {
  const CtDigestOps* ops = DigestMethod(engine);
  if (!ops) return kCtNotInitialized;
  return Translate(ops->final(engine->slot.context, output, outLength,
                              capacity, passThrough));
}

const CtDigestEngineOps kDigestEngineOps = {DestroyContext, DigestInit,
                                            DigestUpdate, DigestFinal};

// ---- cipher kind ----

const CtCipherOps* CipherMethod(const CtEngine* engine) {
  return static_cast<const CtCipherOps*>(engine->chosen);
}

CtStatus BindCipher(CtEngine* engine, void* value, uint32_t extra,
                    const CtMethod* method, void* passThrough) {
  const CtCipherOps* ops = static_cast<const CtCipherOps*>(method->operations);
  uint32_t size = 0;
  CtStatus status =
      Translate(ops->contextSize(&size, value, engine->parameter));
  if (status != kCtOk) return status;
  status = CtResizeContextSlot(&engine->slot, size);
  if (status != kCtOk) return status;
  if (ops->contextHook) {
    status = Translate(ops->contextHook(&engine->slot.context));
    if (status != kCtOk) return status;
  }
  return Translate(ops->keySetup(engine->slot.context, value,
                                 engine->parameter, extra, passThrough));
}

CtStatus CipherBlockLength(CtEngine* engine, uint32_t* outLength) {
  const CtCipherOps* ops = CipherMethod(engine);
  if (!ops) return kCtNotInitialized;
  return Translate(ops->blockLength(engine->slot.context, outLength));
}

CtStatus EncryptInit(CtEngine* engine, CtKey* key, CtMethodList methods,
                     void* passThrough) {
  return CtFindMethod(engine, kCtDirectionEncrypt, key, engine->extra,
                      methods, passThrough);
}

CtStatus DecryptInit(CtEngine* engine, CtKey* key, CtMethodList methods,
                     void* passThrough) {
  return CtFindMethod(engine, kCtDirectionDecrypt, key, engine->extra,
                      methods, passThrough);
}

// Encryption and decryption updates (and finals) run the same method slot.
CtStatus CipherUpdate(CtEngine* engine, unsigned char* output,
                      uint32_t* outLength, uint32_t capacity,
                      const unsigned char* input, uint32_t inputLength,
                      void* passThrough) {
  const CtCipherOps* ops = CipherMethod(engine);
  if (!ops) return kCtNotInitialized;
  return Translate(ops->update(engine->slot.context, output, outLength,
                               capacity, input, inputLength, passThrough));
}

CtStatus CipherFinal(CtEngine* engine, unsigned char* output,
                     uint32_t* outLength, uint32_t capacity,
                     void* passThrough) {
  const CtCipherOps* ops = CipherMethod(engine);
  if (!ops) return kCtNotInitialized;
  return Translate(ops->final(engine->slot.context, output, outLength,
                              capacity, passThrough));
}

const CtCipherEngineOps kCipherEngineOps = {
    DestroyContext, CipherBlockLength, EncryptInit, DecryptInit,
    CipherUpdate,   CipherUpdate,      CipherFinal, CipherFinal};

CtEngine* MakeEngine(CtEngineKindEntry kind, const void* operations,
                     CtBindFunction bind, const CtAlgType* type,
                     void* parameter) {
  CtEngine* engine = static_cast<CtEngine*>(CtAlloc(sizeof(CtEngine)));
  if (!engine) return 0;
  CtFill(engine, 0, sizeof(CtEngine));
  engine->kind = kind;
  engine->operations = operations;
  engine->type = type;
  engine->parameter = parameter;
  engine->bind = bind;
  return engine;
}

}  // namespace

void CtDigestEngineKind(CtEngine* engine) {
  CtDigestEngine(engine)->destroy(engine);
}

void CtCipherEngineKind(CtEngine* engine) {
  CtCipherEngine(engine)->destroy(engine);
}

CtEngine* CtMakeDigestEngine(const CtAlgType* type, void* parameter) {
  return MakeEngine(CtDigestEngineKind, &kDigestEngineOps, BindDigest, type,
                    parameter);
}

CtEngine* CtMakeCipherEngine(const CtAlgType* type, void* parameter) {
  return MakeEngine(CtCipherEngineKind, &kCipherEngineOps, BindCipher, type,
                    parameter);
}

void CtDestroyEngine(CtEngine* engine) {
  if (!engine) return;
  engine->kind(engine);
  CtFill(engine, 0, sizeof(CtEngine));
  CtFree(engine);
}

CtStatus CtFindMethod(CtEngine* engine, uint32_t direction, CtKey* key,
                      uint32_t extra, CtMethodList methods,
                      void* passThrough) {
  // Until a bind succeeds the engine has no method: a failed init must not
  // leave update running a method over a context that a bind replaced.
  engine->chosen = 0;
  CtStatus status = kCtNoMethod;
  for (; methods && *methods; ++methods) {
    const CtMethod* method = *methods;
    if (method->type != engine->type || method->direction != direction)
      continue;
    void* value = 0;
    if (method->keyFormat) {
      CtStatus keyStatus = CtGetKeyValue(key, method->keyFormat, &value);
      if (keyStatus != kCtOk) {
        if (StopsSearch(keyStatus)) return keyStatus;
        status = keyStatus;
        continue;
      }
    }
    status = engine->bind(engine, value, extra, method, passThrough);
    if (status == kCtOk) {
      engine->chosen = method->operations;
      return kCtOk;
    }
    if (StopsSearch(status)) return status;
  }
  return status;
}

CtStatus CtResizeContextSlot(CtContextSlot* slot, uint32_t size) {
  if (slot->release) slot->release(slot->context);
  if (size == slot->size && slot->context) return kCtOk;
  CtFill(slot->context, 0, slot->size);
  slot->context = CtRealloc(slot->context, size);
  if (!slot->context) {
    slot->size = 0;
    return kCtNoMemory;
  }
  slot->size = size;
  return kCtOk;
}
