// Md5Stream and Rc4Stream: incremental MD5 and RC4.
#include "crypto/crypto_streams.h"

#include <string.h>

#include "crypto/ct_md5.h"
#include "crypto/ct_rc4.h"

struct CtAlgorithm {
  CtMD5Context md5;
  CtRC4Context rc4;
};

Md5Stream::Md5Stream() : algorithm_(new CtAlgorithm), ok_(true) {
  CtMD5Init(&algorithm_->md5);
}

Md5Stream::~Md5Stream() { delete algorithm_; }

void Md5Stream::Update(const void* data, size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (length > 0) {
    uint32_t n = length > 0x40000000u ? 0x40000000u : (uint32_t)length;
    CtMD5Update(&algorithm_->md5, p, n);
    p += n;
    length -= n;
  }
}

bool Md5Stream::Final(unsigned char* digest) {
  CtMD5Final(&algorithm_->md5, digest);
  return true;
}

Rc4Stream::Rc4Stream(const void* key, uint32_t keyLength)
    : algorithm_(new CtAlgorithm), key_(0), ok_(keyLength >= 1 && keyLength <= 256) {
  if (ok_)
    CtRC4Setup(&algorithm_->rc4, static_cast<const unsigned char*>(key),
               keyLength);
}

Rc4Stream::~Rc4Stream() { delete algorithm_; }

bool Rc4Stream::Process(const void* source, void* destination, size_t length) {
  if (!ok_) return false;
  const unsigned char* in = static_cast<const unsigned char*>(source);
  unsigned char* out = static_cast<unsigned char*>(destination);
  while (length > 0) {
    uint32_t n = length > 0x40000000u ? 0x40000000u : (uint32_t)length;
    CtRC4Process(&algorithm_->rc4, out, in, n);
    in += n;
    out += n;
    length -= n;
  }
  return true;
}
