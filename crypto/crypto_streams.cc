// Md5Stream and Rc4Stream: incremental MD5 and RC4 over toolkit algorithm
// objects that stay alive across calls.
#include "crypto/crypto_streams.h"

#include "crypto/ct_algorithm.h"
#include "crypto/ct_key.h"
#include "crypto/ct_md5_method.h"
#include "crypto/ct_rc4_method.h"

namespace {

// The toolkit takes 32-bit lengths; larger inputs go in pieces.
const size_t kPiece = 0x40000000u;

uint32_t Piece(size_t length) {
  return static_cast<uint32_t>(length < kPiece ? length : kPiece);
}

}  // namespace

Md5Stream::Md5Stream() : algorithm_(0), ok_(false) {
  static const CtMethod* const kMethods[] = {&CtMethodMD5, 0};
  CtStatus status = CtCreateAlgorithm(&algorithm_);
  if (status == kCtOk) status = CtSetAlgorithm(algorithm_, CtAlgMD5, 0);
  if (status == kCtOk) status = CtDigestInit(algorithm_, 0, kMethods, 0);
  ok_ = status == kCtOk;
}

Md5Stream::~Md5Stream() { CtDestroyAlgorithm(&algorithm_); }

void Md5Stream::Update(const void* data, size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (ok_ && length > 0) {
    uint32_t n = Piece(length);
    ok_ = CtDigestUpdate(algorithm_, p, n, 0) == kCtOk;
    p += n;
    length -= n;
  }
}

bool Md5Stream::Final(unsigned char* digest) {
  uint32_t outLength = 0;
  return ok_ && CtDigestFinal(algorithm_, digest, &outLength, 16, 0) == kCtOk;
}

Rc4Stream::Rc4Stream(const void* key, uint32_t keyLength)
    : algorithm_(0), ok_(false) {
  static const CtMethod* const kMethods[] = {&CtMethodRC4Decrypt, 0};
  CtBytes bytes = {static_cast<const unsigned char*>(key), keyLength};
  CtKey* keyObject = 0;
  CtStatus status = CtCreateAlgorithm(&algorithm_);
  if (status == kCtOk) status = CtSetAlgorithm(algorithm_, CtAlgRC4, 0);
  if (status == kCtOk) status = CtCreateKey(&keyObject);
  if (status == kCtOk) status = CtSetKey(keyObject, CtKeyBytes, &bytes);
  if (status == kCtOk)
    status = CtDecryptInit(algorithm_, keyObject, kMethods, 0);
  // The keystream state now lives in the method context; the key copy is
  // not needed any more.
  CtDestroyKey(&keyObject);
  ok_ = status == kCtOk;
}

Rc4Stream::~Rc4Stream() { CtDestroyAlgorithm(&algorithm_); }

bool Rc4Stream::Process(const void* source, void* destination, size_t length) {
  const unsigned char* in = static_cast<const unsigned char*>(source);
  unsigned char* out = static_cast<unsigned char*>(destination);
  while (ok_ && length > 0) {
    uint32_t n = Piece(length);
    uint32_t written = 0;
    ok_ = CtDecryptUpdate(algorithm_, out, &written, n, in, n, 0, 0) == kCtOk &&
          written == n;
    in += n;
    out += n;
    length -= n;
  }
  return ok_;
}
