// Secure random bytes on Linux: getrandom, blocking until the pool is ready.
#include <errno.h>
#include <sys/random.h>

#include "cli/platform/secure_random.h"
#include "cli/tool_error.h"

void FillSecureRandom(unsigned char* out, size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowErrno("getrandom", "no secure random source");
    out += got;
    n -= static_cast<size_t>(got);
  }
}
