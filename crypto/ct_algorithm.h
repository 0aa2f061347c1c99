// Algorithm objects and algorithm types: the toolkit's unit of work and the
// digest and decryption operations that run on it.
#ifndef QLM_CRYPTO_CT_ALGORITHM_H
#define QLM_CRYPTO_CT_ALGORITHM_H

#include <stdint.h>

#include "crypto/ct_engine.h"
#include "crypto/ct_mem_list.h"
#include "crypto/ct_method.h"
#include "crypto/ct_status.h"

struct CtAlgorithm;
struct CtKey;

// Operations of an algorithm type, in slot order.
struct CtAlgTypeOps {
  // Appends the attribute (type, parameter) to the object.
  CtStatus (*attach)(const CtAlgType* type, CtAlgorithm* algorithm,
                     void* parameter);
  // A new engine for the object, or null.
  CtEngine* (*makeEngine)(const CtAlgType* type, CtAlgorithm* algorithm);
  // Answers 541: no type of this system derives anything.
  CtStatus (*derive)(const CtAlgType* type, CtAlgorithm* algorithm);
};

struct CtAlgType {
  const CtAlgTypeOps* ops;
  uintptr_t reserved;
};

// Names an algorithm type: writes its address and returns 0.
typedef int (*CtAlgTypeGetter)(const CtAlgType** type);

// The algorithm object. Callers hold it as an opaque handle; the fields are
// visible for the toolkit's own code and its tests.
struct CtAlgorithm {
  CtMemList memory;
  CtAttrList attributes;  // (algorithm type, parameter)
  CtEngine* engine;       // made when the type is set
  uint32_t flags;         // kCtReady once an init has succeeded
  uintptr_t kind;         // kCtAlgorithmTag
  CtAlgorithm* self;      // its own address while alive
};

const uintptr_t kCtAlgorithmTag = 0x416c6721;
enum { kCtReady = 1 };

// The attach shared by the algorithm types.
CtStatus CtAttachType(const CtAlgType* type, CtAlgorithm* algorithm,
                      void* parameter);
// The derive shared by the algorithm types: 541.
CtStatus CtTypeCannotDerive(const CtAlgType* type, CtAlgorithm* algorithm);

// 1 when algorithm is a live algorithm object (null is not).
int CtAlgorithmIsValid(const CtAlgorithm* algorithm);

// Creates an empty object into *algorithm; 518 (and null) on failure.
CtStatus CtCreateAlgorithm(CtAlgorithm** algorithm);

// Destroys a valid object, wiping everything it owns (engine and method
// context included); an invalid one frees nothing. *algorithm becomes null.
void CtDestroyAlgorithm(CtAlgorithm** algorithm);

// Gives the object a type. 516 invalid object; 531 the getter failed; 512
// a type was set before; 518 out of memory.
CtStatus CtSetAlgorithm(CtAlgorithm* algorithm, CtAlgTypeGetter getter,
                        void* parameter);

// Digest operations. Init: 516, 530 invalid key, 515 no engine, 517 not a
// digest object, then the method search. Update and final: 516, 515, 517,
// 514 before a successful init, then the method's status (translated).
CtStatus CtDigestInit(CtAlgorithm* algorithm, CtKey* key,
                      CtMethodList methods, void* passThrough);
CtStatus CtDigestUpdate(CtAlgorithm* algorithm, const void* data,
                        uint32_t length, void* passThrough);
CtStatus CtDigestFinal(CtAlgorithm* algorithm, unsigned char* output,
                       uint32_t* outLength, uint32_t capacity,
                       void* passThrough);

// Decryption operations, as the digest ones for a cipher object; update
// and final first check that random is null or a valid object (539).
CtStatus CtDecryptInit(CtAlgorithm* algorithm, CtKey* key,
                       CtMethodList methods, void* passThrough);
CtStatus CtDecryptUpdate(CtAlgorithm* algorithm, unsigned char* output,
                         uint32_t* outLength, uint32_t capacity,
                         const unsigned char* input, uint32_t inputLength,
                         CtAlgorithm* random, void* passThrough);
CtStatus CtDecryptFinal(CtAlgorithm* algorithm, unsigned char* output,
                        uint32_t* outLength, uint32_t capacity,
                        CtAlgorithm* random, void* passThrough);

#endif
