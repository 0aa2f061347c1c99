// WideText and WidePath over the portable conversions.
#include "support/wide_path.h"

#include <windows.h>

#include <string.h>

#include "support/long_path.h"
#include "support/utf8_text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

namespace {

const char16_t* Units16(const wchar_t* units) { return reinterpret_cast<const char16_t*>(units); }

}  // namespace

WideText::WideText(const char* text) {
  const int32_t n = text ? static_cast<int32_t>(strlen(text)) : 0;
  if (n == 0) return;
  // UTF-8 never gives more units than bytes.
  wchar_t* buffer = reinterpret_cast<wchar_t*>(units_.PrepareBuffer(n));
  units_.Truncate(MultiByteToWideChar(CP_UTF8, 0, text, n, buffer, n));
}

const wchar_t* WideText::Units() const {
  return units_.Units() ? reinterpret_cast<const wchar_t*>(units_.Units()) : L"";
}

WidePath::WidePath(const char* path) : WideText(path) {
  if (units_.Length() < kLongPathUnits) return;
  KV_WideString form;
  if (!ToLongPathForm(units_.Units(), units_.Length(), form)) {
    // Relative, or relative to a drive's current directory: the system
    // resolves it (the wide call works at any length).
    const DWORD size = GetFullPathNameW(Units(), 0, NULL, NULL);
    if (size == 0) return;
    KV_WideString full;
    wchar_t* buffer = reinterpret_cast<wchar_t*>(full.PrepareBuffer(static_cast<int32_t>(size)));
    const DWORD n = GetFullPathNameW(Units(), size, buffer, NULL);
    if (n == 0 || n >= size) return;
    full.Truncate(static_cast<int32_t>(n));
    if (!ToLongPathForm(full.Units(), full.Length(), form)) return;
  }
  units_ = form;
}

void AssignUtf8(KV_String& text, const wchar_t* units, int32_t n) {
  if (n < 0)
    for (n = 0; units[n];) ++n;
  AssignUtf8(text, Units16(units), n);
}

uint32_t FileAttributes(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExW(path, GetFileExInfoStandard, &data) ? data.dwFileAttributes
                                                                  : INVALID_FILE_ATTRIBUTES;
}
