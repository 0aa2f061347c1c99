// UTF-16 to UTF-8.
#include "support/utf8_text.h"

#include <stdlib.h>

#include "support/kv_exception.h"
#include "support/kv_string.h"

int32_t Utf16ToUtf8(const char16_t* units, int32_t n, char* out) {
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      *o++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *o++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    } else if (c >= 0x800) {
      *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
    } else if (c >= 0x80) {
      *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
      continue;
    } else {
      *o++ = static_cast<unsigned char>(c);
      continue;
    }
    *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  return static_cast<int32_t>(o - reinterpret_cast<unsigned char*>(out));
}

void AssignUtf8(KV_String& text, const char16_t* units, int32_t n) {
  char* buffer = static_cast<char*>(malloc(static_cast<size_t>(n) * 3 + 1));
  if (!buffer) KV_Raise(KV_Exception(KV_ErrMemory, 0));
  const int32_t length = Utf16ToUtf8(units, n, buffer);
  text.Assign(length ? buffer : 0, length);
  free(buffer);
}
