// AnsiNames: names decoded as the ANSI file functions decode them.
#include "driver/ansi_names.h"

#include <windows.h>

int32_t AnsiNames::Decode(const char* bytes, int32_t n, char16_t* out) const {
  // The output room is n units; a longer form fails the call (0).
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, n,
                                        reinterpret_cast<wchar_t*>(out), n);
  return units > 0 ? units : -1;
}
