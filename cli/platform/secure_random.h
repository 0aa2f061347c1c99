// The system's secure random source (getrandom on Linux, rand_s on Windows).
#ifndef QLM_CLI_SECURE_RANDOM_H
#define QLM_CLI_SECURE_RANDOM_H

#include <stddef.h>

// Fills n bytes; throws ToolError when the source fails.
void FillSecureRandom(unsigned char* out, size_t n);

#endif
