// UTF-16 to UTF-8: the stub keeps every path and text in UTF-8, and turns
// what the system gives in UTF-16 (the command line, the dialog's field) into
// it. Portable, so that it is tested natively; the way back is the system's
// own (support/wide_path.h).
#ifndef QLM_SUPPORT_UTF8_TEXT_H
#define QLM_SUPPORT_UTF8_TEXT_H

#include <stdint.h>

class KV_String;

// Writes the UTF-8 form of the n units at units to out, which has room for
// 3 * n bytes, and returns the bytes written. A surrogate pair becomes one
// four-byte form; a lone surrogate (which no text holds, only a name can)
// the three-byte form of its value, which the system's decoder reads back
// as U+FFFD.
int32_t Utf16ToUtf8(const char16_t* units, int32_t n, char* out);

// Replaces text with the UTF-8 form of the n units. Raises code 2 when
// memory runs out (text unchanged).
void AssignUtf8(KV_String& text, const char16_t* units, int32_t n);

#endif
