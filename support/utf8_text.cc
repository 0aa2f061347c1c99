// UTF-8 and UTF-16 conversions.
#include "support/utf8_text.h"

#include <stdlib.h>

#include "support/kv_exception.h"
#include "support/kv_string.h"

namespace {

const char16_t kReplacement = 0xFFFD;

// Trail bytes a lead byte announces; -1 for a byte that starts nothing.
int TrailCount(uint32_t lead) {
  if (lead < 0xC2) return -1;  // a trail byte, or an overlong two-byte lead
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF5) return 3;
  return -1;
}

}  // namespace

int32_t Utf8ToUtf16(const char* bytes, int32_t n, char16_t* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* end = p + n;
  int32_t k = 0;
  while (p < end) {
    uint32_t c = *p++;
    if (c >= 0x80) {
      const int trail = TrailCount(c);
      int i = 0;
      if (trail > 0) {
        c &= 0x3Fu >> trail;
        for (; i < trail && p + i < end && (p[i] & 0xC0) == 0x80; ++i) c = c << 6 | (p[i] & 0x3F);
      }
      // The smallest value of each length (no overlong forms): 0x80, 0x800, 0x10000.
      const uint32_t smallest = trail == 1 ? 0x80 : trail == 2 ? 0x800 : 0x10000;
      if (trail < 0 || i < trail || c < smallest || c > 0x10FFFF) {
        out[k++] = kReplacement;  // the next byte starts afresh
        continue;
      }
      p += trail;
      if (c >= 0x10000) {
        c -= 0x10000;
        out[k++] = static_cast<char16_t>(0xD800 | (c >> 10));
        c = 0xDC00 | (c & 0x3FF);
      }
    }
    out[k++] = static_cast<char16_t>(c);
  }
  return k;
}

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
