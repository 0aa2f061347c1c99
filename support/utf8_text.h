// UTF-16 to UTF-8: the stub and the tool keep every path and text in UTF-8,
// and turn what the system gives in UTF-16 (the command line, the dialog's
// field, names in a directory) into it. And strict UTF-8 to UTF-16, the rule
// for the UTF-8 names of an archive and the tool's texts. Portable, so that
// they are tested natively; paths reach the system through its own decoder
// (support/wide_path.h).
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

// How many of the n units come before the first lone surrogate (a high one
// not followed by a low one, or a low one alone): n when there is none.
int32_t UnitsBeforeLoneSurrogate(const char16_t* units, int32_t n);

// Replaces text with the UTF-8 form of the n units. Raises code 2 when
// memory runs out (text unchanged).
void AssignUtf8(KV_String& text, const char16_t* units, int32_t n);

// Writes the UTF-16 form of the n bytes at bytes to out, which has room for
// n units, and returns the units written; -1 when the bytes are not UTF-8,
// strictly: an overlong form, a surrogate code point, one above U+10FFFF or
// a sequence cut short. Code points above U+FFFF become surrogate pairs
// (four bytes, two units, so the form never outgrows n).
int32_t Utf8ToUtf16(const char* bytes, int32_t n, char16_t* out);

#endif
