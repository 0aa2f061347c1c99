// Method records, method lists and the operation tables that every digest
// and cipher method provides. Each operation returns a method status: 0, or
// a small code that the engines translate (CtMapMethodStatus).
#ifndef QLM_CRYPTO_CT_METHOD_H
#define QLM_CRYPTO_CT_METHOD_H

#include <stdint.h>

struct CtAlgType;
struct CtKeyFormat;

// Operations of a digest method, in slot order.
struct CtDigestOps {
  int (*contextSize)(uint32_t* size, void* parameter);
  int (*init)(void* context, void* parameter, void* passThrough);
  int (*update)(void* context, const void* data, uint32_t length,
                void* passThrough);
  int (*final)(void* context, unsigned char* output, uint32_t* outLength,
               uint32_t capacity, void* passThrough);
  int (*digestLength)(void* context, uint32_t* outLength);
};

// Operations of a cipher method, in slot order.
struct CtCipherOps {
  int (*contextSize)(uint32_t* size, void* keyValue, void* parameter);
  int (*keySetup)(void* context, void* keyValue, void* parameter,
                  uint32_t extra, void* passThrough);
  int (*update)(void* context, unsigned char* output, uint32_t* outLength,
                uint32_t capacity, const unsigned char* input,
                uint32_t inputLength, void* passThrough);
  int (*final)(void* context, unsigned char* output, uint32_t* outLength,
               uint32_t capacity, void* passThrough);
  int (*outputLength)(void* context, uint32_t* outLength,
                      uint32_t inputLength);
  int (*blockLength)(void* context, uint32_t* outLength);
  int (*contextHook)(void** contextSlot);  // optional, may be null
  void* reserved;
};

// Direction of a method record.
enum { kCtDirectionDecrypt = 0, kCtDirectionEncrypt = 1 };

// A method record: which algorithm type and direction it implements, the
// key format whose value it needs (null for none) and its operations
// (a CtDigestOps or a CtCipherOps).
struct CtMethod {
  const CtAlgType* type;
  uint32_t direction;
  const CtKeyFormat* keyFormat;
  const void* operations;
};

// A method list: CtMethod pointers ended by null.
typedef const CtMethod* const* CtMethodList;

#endif
