// The RC4 algorithm type and method records, adapting the RC4 core to the
// cipher-method shape. Encryption and decryption are one transformation.
#ifndef QLM_CRYPTO_CT_RC4_METHOD_H
#define QLM_CRYPTO_CT_RC4_METHOD_H

#include "crypto/ct_algorithm.h"
#include "crypto/ct_method.h"

// Operations: context size 268 for a byte-string key of 1 to 256 bytes
// (else status 12); key setup; update (10 if the input exceeds the
// capacity, 11 with data while inactive); final (11 while inactive, else
// deactivates); output length; block length 1.
extern const CtCipherOps CtRC4Ops;
extern const CtAlgType kCtAlgTypeRC4;
// RC4 with a byte-string key: direction 0 (decryption) and 1 (encryption).
extern const CtMethod CtMethodRC4Decrypt;
extern const CtMethod CtMethodRC4Encrypt;

// Names the RC4 algorithm type; returns 0.
int CtAlgRC4(const CtAlgType** type);

#endif
