// String tables (RT_STRING): each resource is a block of 16 strings, the
// block with id N holding the strings 16 * (N - 1) to 16 * N - 1, each a
// 16-bit length and that many UTF-16 code units (no NUL).
#ifndef QLM_PE_STRING_TABLE_H
#define QLM_PE_STRING_TABLE_H

#include <stdint.h>

#include <string>
#include <vector>

const uint32_t kStringsPerBlock = 16;

// The id of the block that holds string id, and the string's place in it.
inline uint32_t StringBlockId(uint32_t id) { return id / kStringsPerBlock + 1; }
inline uint32_t StringBlockIndex(uint32_t id) { return id % kStringsPerBlock; }

// The 16 strings of a block; false when its lengths run past its end.
bool ReadStringBlock(const std::vector<unsigned char>& block, std::vector<std::u16string>& out);

// A block holding strings (at most 16; missing ones are empty). Throws
// PeError for a string of more than 65535 code units.
std::vector<unsigned char> BuildStringBlock(const std::vector<std::u16string>& strings);

#endif
