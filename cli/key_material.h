// KeyMaterial: the StreamMask and DataKey of a new installer, either from the
// system's secure random source or derived from a seed so that two runs give
// byte-identical output.
#ifndef QLM_CLI_KEY_MATERIAL_H
#define QLM_CLI_KEY_MATERIAL_H

#include <stdint.h>

#include <string>

struct KeyMaterial {
  uint32_t StreamMask;
  std::string DataKey;
};

const uint32_t kDataKeyLength = 32;

// Random mask and key from getrandom(); throws ToolError when it fails.
KeyMaterial RandomKeyMaterial();
// Mask and key from MD5(seed || counter) blocks; the same seed gives the same
// material, different seeds differ.
KeyMaterial SeededKeyMaterial(const std::string& seed);

#endif
