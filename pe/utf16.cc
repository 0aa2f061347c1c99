// UTF-8 and UTF-16 on the standard library's strings, over the conversions
// the stub uses too (support/utf8_text.h).
#include "pe/utf16.h"

#include <stdint.h>

#include "support/utf8_text.h"

bool Utf8ToUtf16(const std::string& utf8, std::u16string& out) {
  out.assign(utf8.size(), u'\0');
  const int32_t n = utf8.size() > INT32_MAX
                        ? -1
                        : Utf8ToUtf16(utf8.data(), static_cast<int32_t>(utf8.size()), &out[0]);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return n >= 0;
}

std::string Utf16ToUtf8(const std::u16string& utf16) {
  std::u16string units = utf16;
  const int32_t n = static_cast<int32_t>(units.size());
  for (int32_t i = 0; (i += UnitsBeforeLoneSurrogate(&units[i], n - i)) < n; ++i)
    units[i] = 0xFFFD;
  std::string out(3 * units.size(), '\0');
  out.resize(static_cast<size_t>(Utf16ToUtf8(units.data(), n, &out[0])));
  return out;
}
