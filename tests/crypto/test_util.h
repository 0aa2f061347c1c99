// Small helpers shared by the crypto tests.
#ifndef QLM_TESTS_CRYPTO_TEST_UTIL_H
#define QLM_TESTS_CRYPTO_TEST_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Lower-case hex of n bytes.
std::string Hex(const unsigned char* bytes, size_t n);
// Bytes of a hex string.
std::vector<unsigned char> Unhex(const std::string& hex);
// n bytes from a fixed-seed generator (the same bytes for the same seed).
std::vector<unsigned char> Pattern(size_t n, uint32_t seed);

#endif
