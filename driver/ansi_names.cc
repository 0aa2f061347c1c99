// AnsiNames: names decoded as the ANSI file functions decode them.
#include "driver/ansi_names.h"

#include <windows.h>

#include "support/kv_wide_string.h"
#include "support/wide_path.h"

int32_t AnsiNames::Decode(const char* bytes, int32_t n, char16_t* out) const {
  // The output room is n units; a longer form fails the call (0).
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, n,
                                        reinterpret_cast<wchar_t*>(out), n);
  return units > 0 ? units : -1;
}

void AnsiToUtf8(KV_String& text) {
  const int32_t n = text.Length();
  if (n == 0) return;
  // A code page never gives more units than bytes.
  KV_WideString units;
  wchar_t* buffer = reinterpret_cast<wchar_t*>(units.PrepareBuffer(n));
  const int m = MultiByteToWideChar(CP_ACP, 0, text.Text(), n, buffer, n);
  AssignUtf8(text, buffer, m);
}
