// The MD5 algorithm type and method record, adapting the MD5 core to the
// digest-method shape.
#ifndef QLM_CRYPTO_CT_MD5_METHOD_H
#define QLM_CRYPTO_CT_MD5_METHOD_H

#include "crypto/ct_algorithm.h"
#include "crypto/ct_method.h"

// Operations: context size 88; init; update; final (status 10 when the
// capacity is below 16, after writing 16 into the out length); digest
// length 16.
extern const CtDigestOps CtMD5Ops;
extern const CtAlgType kCtAlgTypeMD5;
// Algorithm type MD5, direction 0, no key format, CtMD5Ops.
extern const CtMethod CtMethodMD5;

// Names the MD5 algorithm type; returns 0.
int CtAlgMD5(const CtAlgType** type);

#endif
