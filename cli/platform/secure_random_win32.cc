// Secure random bytes on Windows: rand_s (the system generator behind the
// C run-time), four bytes a call.
#define _CRT_RAND_S
#include <stdlib.h>
#include <string.h>

#include "cli/platform/secure_random.h"
#include "cli/tool_error.h"

void FillSecureRandom(unsigned char* out, size_t n) {
  while (n > 0) {
    unsigned int word = 0;
    if (rand_s(&word) != 0) throw ToolError("rand_s", "no secure random source");
    size_t take = n < sizeof word ? n : sizeof word;
    memcpy(out, &word, take);
    out += take;
    n -= take;
  }
}
