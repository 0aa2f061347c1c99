// Crypto throughput: MD5 and RC4 of the helpers against OpenSSL's on the
// same 256 MiB buffer, single-threaded, with memcpy as the physical floor.
// Prints MB/s (min and median time over the repetitions) and the ratios
// ours / OpenSSL.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "crypto/crypto_helpers.h"

namespace {

const size_t kSize = 256u << 20;
const int kRepetitions = 7;
const unsigned char kKey[16] = {1, 2,  3,  4,  5,  6,  7,  8,
                                9, 10, 11, 12, 13, 14, 15, 16};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Candidate {
  const char* name;
  bool (*run)(const unsigned char* in, unsigned char* out);
  std::vector<double> seconds;
  double Min() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double Median() const {
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

bool OurMd5(const unsigned char* in, unsigned char* out) {
  return Md5Digest(in, kSize, out) == 1;
}

bool OpensslMd5(const unsigned char* in, unsigned char* out) {
  unsigned int n = 0;
  return EVP_Digest(in, kSize, out, &n, EVP_md5(), 0) == 1;
}

bool OurRc4(const unsigned char* in, unsigned char* out) {
  return Rc4Decrypt(kKey, sizeof kKey, in, kSize, out) == 1;
}

EVP_CIPHER* g_rc4 = 0;

bool OpensslRc4(const unsigned char* in, unsigned char* out) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int n = 0;
  bool ok = EVP_DecryptInit_ex(context, g_rc4, 0, kKey, 0) == 1 &&
            EVP_DecryptUpdate(context, out, &n, in, (int)kSize) == 1 &&
            n == (int)kSize;
  EVP_CIPHER_CTX_free(context);
  return ok;
}

bool Memcpy(const unsigned char* in, unsigned char* out) {
  memcpy(out, in, kSize);
  return true;
}

double MBps(double seconds) { return kSize / seconds / 1e6; }

}  // namespace

int main() {
  std::vector<unsigned char> input(kSize), output(kSize), check(kSize);
  unsigned int x = 12345;
  for (size_t k = 0; k < kSize; ++k) {
    x = x * 1103515245u + 12345u;
    input[k] = (unsigned char)(x >> 16);
  }
  bool haveRc4 = OSSL_PROVIDER_load(0, "legacy") && OSSL_PROVIDER_load(0, "default") &&
                 (g_rc4 = EVP_CIPHER_fetch(0, "RC4", 0)) != 0;

  Candidate candidates[] = {
      {"memcpy", Memcpy, {}},        {"MD5 ours", OurMd5, {}},
      {"MD5 OpenSSL", OpensslMd5, {}}, {"RC4 ours", OurRc4, {}},
      {"RC4 OpenSSL", OpensslRc4, {}},
  };
  // The candidates take turns in every repetition, so that a busy moment of
  // the machine hits all of them alike.
  for (int r = 0; r < kRepetitions; ++r) {
    for (Candidate& c : candidates) {
      if (!haveRc4 && c.run == OpensslRc4) continue;
      double start = Now();
      if (!c.run(&input[0], &output[0])) {
        fprintf(stderr, "%s failed\n", c.name);
        return 1;
      }
      c.seconds.push_back(Now() - start);
    }
  }

  // Both sides must agree, or the ratios mean nothing.
  unsigned char ours[16], theirs[16];
  bool md5Same = OurMd5(&input[0], ours) && OpensslMd5(&input[0], theirs) &&
                 memcmp(ours, theirs, 16) == 0;
  bool rc4Same = !haveRc4 || (OurRc4(&input[0], &output[0]) &&
                              OpensslRc4(&input[0], &check[0]) &&
                              memcmp(&output[0], &check[0], kSize) == 0);

  printf("crypto throughput, %zu MiB buffer, %d repetitions, one thread\n",
         kSize >> 20, kRepetitions);
  printf("  %-12s %12s %12s\n", "", "MB/s (best)", "MB/s (median)");
  for (const Candidate& c : candidates) {
    if (c.seconds.empty()) continue;
    printf("  %-12s %12.0f %12.0f\n", c.name, MBps(c.Min()), MBps(c.Median()));
  }
  const Candidate& md5 = candidates[1];
  const Candidate& md5Ref = candidates[2];
  printf("  ratio MD5 ours/OpenSSL: best %.3f, median %.3f (target >= 0.95)%s\n",
         md5Ref.Min() / md5.Min(), md5Ref.Median() / md5.Median(),
         md5Same ? "" : "  DIGESTS DIFFER");
  if (haveRc4) {
    const Candidate& rc4 = candidates[3];
    const Candidate& rc4Ref = candidates[4];
    printf("  ratio RC4 ours/OpenSSL: best %.3f, median %.3f (target >= 0.90)%s\n",
           rc4Ref.Min() / rc4.Min(), rc4Ref.Median() / rc4.Median(),
           rc4Same ? "" : "  OUTPUTS DIFFER");
  } else {
    printf("  RC4 OpenSSL: the legacy provider could not be loaded; no RC4 ratio\n");
  }
  return md5Same && rc4Same ? 0 : 1;
}
