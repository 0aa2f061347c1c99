// Md5Stream and Rc4Stream: incremental MD5 and RC4 over the toolkit, for the
// tool, which hashes and encrypts large files a window at a time. (The stub
// uses the one-shot helpers of crypto_helpers.h.)
#ifndef QLM_CRYPTO_CRYPTO_STREAMS_H
#define QLM_CRYPTO_CRYPTO_STREAMS_H

#include <stddef.h>
#include <stdint.h>

struct CtAlgorithm;

class Md5Stream {
 public:
  Md5Stream();   // ready to digest; Ok() tells whether the toolkit agreed
  ~Md5Stream();
  bool Ok() const { return ok_; }
  void Update(const void* data, size_t length);  // any length, split freely
  // Writes the 16-byte digest of everything fed since the last Final and
  // starts anew. False (digest untouched) if the toolkit failed.
  bool Final(unsigned char* digest);

 private:
  Md5Stream(const Md5Stream&);
  Md5Stream& operator=(const Md5Stream&);
  CtAlgorithm* algorithm_;
  bool ok_;
};

class Rc4Stream {
 public:
  Rc4Stream(const void* key, uint32_t keyLength);  // 1 to 256 bytes
  ~Rc4Stream();
  bool Ok() const { return ok_; }
  // Encrypts (or decrypts) length bytes, continuing the keystream.
  // source == destination is allowed. False if the key was refused (not 1
  // to 256 bytes) or the toolkit failed.
  bool Process(const void* source, void* destination, size_t length);

 private:
  Rc4Stream(const Rc4Stream&);
  Rc4Stream& operator=(const Rc4Stream&);
  CtAlgorithm* algorithm_;  // keyed at construction
  bool ok_;
};

#endif
