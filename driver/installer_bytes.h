// Reading the installer's own bytes: through its handle into a buffer that
// stays in the cache, which is faster than touching every page of the
// mapping, with the mapping as the fallback.
#ifndef QLM_DRIVER_INSTALLER_BYTES_H
#define QLM_DRIVER_INSTALLER_BYTES_H

#include <windows.h>

#include <stdint.h>

// n bytes at offset of the installer: read from file into buffer, or, when
// that read fails (or there is no buffer or handle), at base + offset in the
// mapping, which holds the same bytes. The range must lie inside the file.
const unsigned char* InstallerBytes(HANDLE file, const unsigned char* base, uint32_t offset,
                                    uint32_t n, unsigned char* buffer);

#endif
