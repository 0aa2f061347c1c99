// InstallerBytes: a positioned read of the installer, else its mapping.
#include "driver/installer_bytes.h"

#include <string.h>

const unsigned char* InstallerBytes(HANDLE file, const unsigned char* base, uint32_t offset,
                                    uint32_t n, unsigned char* buffer) {
  if (buffer && file != INVALID_HANDLE_VALUE) {
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.Offset = offset;
    DWORD read = 0;
    if (ReadFile(file, buffer, n, &read, &at) && read == n) return buffer;
  }
  return base + offset;
}
