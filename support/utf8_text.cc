// UTF-16 to UTF-8, and strict UTF-8 to UTF-16.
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

int32_t UnitsBeforeLoneSurrogate(const char16_t* units, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (units[i] < 0xD800 || units[i] >= 0xE000) continue;
    if (units[i] >= 0xDC00 || i + 1 == n || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000)
      return i;
    ++i;
  }
  return n;
}

void AssignUtf8(KV_String& text, const char16_t* units, int32_t n) {
  char* buffer = static_cast<char*>(malloc(static_cast<size_t>(n) * 3 + 1));
  if (!buffer) RaiseError(KV_ErrMemory);
  const int32_t length = Utf16ToUtf8(units, n, buffer);
  text.Assign(length ? buffer : 0, length);
  free(buffer);
}

int32_t Utf8ToUtf16(const char* bytes, int32_t n, char16_t* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  int32_t units = 0;
  for (int32_t i = 0; i < n;) {
    const uint32_t lead = p[i];
    int32_t extra;
    uint32_t code, least;
    if (lead < 0x80) {
      extra = 0, code = lead, least = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return -1;  // a continuation byte, or a lead no code point needs
    }
    if (extra > n - i - 1) return -1;
    for (int32_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return -1;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out[units++] = static_cast<char16_t>(0xD800 + (code >> 10));
      out[units++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out[units++] = static_cast<char16_t>(code);
    }
    i += extra + 1;
  }
  return units;
}
