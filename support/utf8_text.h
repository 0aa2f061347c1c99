// UTF-8 and UTF-16, both ways: the program keeps every path and text in
// UTF-8 and hands it to the system in UTF-16. Portable, so that it is
// tested natively.
#ifndef QLM_SUPPORT_UTF8_TEXT_H
#define QLM_SUPPORT_UTF8_TEXT_H

#include <stdint.h>

class KV_String;

// Writes the UTF-16 form of the n bytes at bytes to out, which has room for
// n units (never too few), and returns the units written. Three-byte forms
// of surrogates pass as the surrogate, so a name Windows allows (a lone
// surrogate included) survives the trip through UTF-8; any other byte that
// is not valid UTF-8 (an overlong form, a cut sequence, a value above
// U+10FFFF) becomes U+FFFD, one per byte.
int32_t Utf8ToUtf16(const char* bytes, int32_t n, char16_t* out);

// Writes the UTF-8 form of the n units at units to out, which has room for
// 3 * n bytes, and returns the bytes written. A surrogate pair becomes one
// four-byte form, a lone surrogate a three-byte form.
int32_t Utf16ToUtf8(const char16_t* units, int32_t n, char* out);

// Replaces text with the UTF-8 form of the n units. Raises code 2 when
// memory runs out (text unchanged).
void AssignUtf8(KV_String& text, const char16_t* units, int32_t n);

#endif
