// payload_floor: times one MD5 pass and one RC4 pass of the crypto streams
// over a given number of bytes, a 1 MiB window at a time, as the tool does.
// The tool benchmark adds these to tar's time to get the floor that pack
// and extract are measured against. Prints "md5 <seconds>" and "rc4 <seconds>".
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

#include "crypto/crypto_streams.h"

namespace {

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The fastest of a few runs: the floor is what the machine can do at best.
template <typename Pass>
double Fastest(Pass pass) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    double start = Now();
    pass();
    double elapsed = Now() - start;
    if (elapsed < best) best = elapsed;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: payload_floor BYTES\n");
    return 2;
  }
  unsigned long long bytes = strtoull(argv[1], nullptr, 10);
  const size_t kWindow = 1 << 20;
  std::vector<unsigned char> window(kWindow);
  unsigned int state = 12345;
  for (unsigned char& b : window)
    b = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 16);

  unsigned char digest[16] = {0};
  double md5 = Fastest([&] {
    Md5Stream stream;
    for (unsigned long long done = 0; done < bytes; done += kWindow)
      stream.Update(window.data(),
                    static_cast<size_t>(bytes - done < kWindow ? bytes - done : kWindow));
    stream.Final(digest);
  });
  double rc4 = Fastest([&] {
    Rc4Stream stream("bench-key-0123456789abcdef", 26);
    for (unsigned long long done = 0; done < bytes; done += kWindow)
      stream.Process(window.data(), window.data(),
                     static_cast<size_t>(bytes - done < kWindow ? bytes - done : kWindow));
  });
  printf("md5 %.4f\nrc4 %.4f\n", md5, rc4);
  volatile unsigned char keep = digest[0];  // the MD5 pass must not be optimised away
  (void)keep;
  return 0;
}
