// Engines: what an algorithm type makes for an algorithm object. An engine
// picks a method from a method list (CtFindMethod), binds to it (allocates
// its context and initialises it) and runs its operations.
#ifndef QLM_CRYPTO_CT_ENGINE_H
#define QLM_CRYPTO_CT_ENGINE_H

#include <stdint.h>

#include "crypto/ct_method.h"
#include "crypto/ct_status.h"

struct CtAlgType;
struct CtEngine;
struct CtKey;

// The method context an engine owns.
struct CtContextSlot {
  void* context;  // null until the first bind
  uint32_t size;
  void (*release)(void* context);  // null in this system
};

typedef CtStatus (*CtBindFunction)(CtEngine* engine, void* value,
                                   uint32_t extra, const CtMethod* method,
                                   void* passThrough);

// One function per engine kind: identifies the kind and, called with the
// engine, runs slot 0 (destroy) of the kind's operations.
typedef void (*CtEngineKindEntry)(CtEngine* engine);

struct CtEngine {
  CtEngineKindEntry kind;
  const void* operations;  // CtDigestEngineOps or CtCipherEngineOps
  const void* chosen;      // the chosen method's CtDigestOps or CtCipherOps
  const CtAlgType* type;   // method records must name this type
  void* parameter;
  CtBindFunction bind;
  CtContextSlot slot;
  uint32_t extra;          // cipher key setup's extra word; always 0
};

// Engine operations of the digest kind.
struct CtDigestEngineOps {
  void (*destroy)(CtEngine* engine);
  CtStatus (*init)(CtEngine* engine, CtKey* key, CtMethodList methods,
                   void* passThrough);
  CtStatus (*update)(CtEngine* engine, const void* data, uint32_t length,
                     void* passThrough);
  CtStatus (*final)(CtEngine* engine, unsigned char* output,
                    uint32_t* outLength, uint32_t capacity, void* passThrough);
};

typedef CtStatus (*CtCipherEngineInit)(CtEngine* engine, CtKey* key,
                                       CtMethodList methods, void* passThrough);
typedef CtStatus (*CtCipherEngineUpdate)(CtEngine* engine,
                                         unsigned char* output,
                                         uint32_t* outLength, uint32_t capacity,
                                         const unsigned char* input,
                                         uint32_t inputLength,
                                         void* passThrough);
typedef CtStatus (*CtCipherEngineFinal)(CtEngine* engine, unsigned char* output,
                                        uint32_t* outLength, uint32_t capacity,
                                        void* passThrough);

// Engine operations of the cipher kind.
struct CtCipherEngineOps {
  void (*destroy)(CtEngine* engine);
  CtStatus (*blockLength)(CtEngine* engine, uint32_t* outLength);
  CtCipherEngineInit encryptInit;
  CtCipherEngineInit decryptInit;
  CtCipherEngineUpdate encryptUpdate;
  CtCipherEngineUpdate decryptUpdate;
  CtCipherEngineFinal encryptFinal;
  CtCipherEngineFinal decryptFinal;
};

// The kind entries, to tell the kinds apart.
void CtDigestEngineKind(CtEngine* engine);
void CtCipherEngineKind(CtEngine* engine);

inline const CtDigestEngineOps* CtDigestEngine(const CtEngine* engine) {
  return static_cast<const CtDigestEngineOps*>(engine->operations);
}
inline const CtCipherEngineOps* CtCipherEngine(const CtEngine* engine) {
  return static_cast<const CtCipherEngineOps*>(engine->operations);
}

// New engines (CtAlloc; null if memory runs out) for an algorithm type.
CtEngine* CtMakeDigestEngine(const CtAlgType* type, void* parameter);
CtEngine* CtMakeCipherEngine(const CtAlgType* type, void* parameter);

// Wipes and frees the engine's method context (through its kind entry),
// then wipes and frees the engine.
void CtDestroyEngine(CtEngine* engine);

// Picks the first record of methods with the engine's type and direction
// whose key value can be had and whose bind succeeds. 545 when none has the
// type and direction; 518, 519 and 523 stop the search at once; otherwise
// the status of the last record tried.
CtStatus CtFindMethod(CtEngine* engine, uint32_t direction, CtKey* key,
                      uint32_t extra, CtMethodList methods, void* passThrough);

// Resizes the engine's context slot to size; the same size keeps the
// context as it is. 518 on failure (slot emptied).
CtStatus CtResizeContextSlot(CtContextSlot* slot, uint32_t size);

#endif
