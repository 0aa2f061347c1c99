// WideText and WidePath: the one place where the program's texts become the
// UTF-16 that the wide (W) Win32 functions take, and where a long path takes
// the "\\?\" form; and AssignText for what those functions give back. Every
// file, process, window and environment call of the stub goes through them.
#ifndef QLM_SUPPORT_WIDE_PATH_H
#define QLM_SUPPORT_WIDE_PATH_H

#include <stdint.h>

#include "support/kv_string.h"
#include "support/kv_wide_string.h"

// How the program's char texts are encoded: UTF-8 once SetTextsAreUtf8(true)
// was called (the stub does it first), else the ANSI code page, as the ANSI
// functions took them (the tool's Windows build passes its paths so).
void SetTextsAreUtf8(bool utf8);

// The UTF-16 form of a text (null reads as empty), ending in a 0 unit.
// Raises code 2 when memory runs out.
class WideText {
 public:
  explicit WideText(const char* text);
  const wchar_t* Units() const;  // never null
  operator const wchar_t*() const { return Units(); }
  int32_t Length() const { return units_.Length(); }

 protected:
  KV_WideString units_;

 private:
  WideText(const WideText&);
  WideText& operator=(const WideText&);
};

// The UTF-16 form of a path for the file functions: as given while it is
// shorter than kLongPathUnits (the system normalises it), else made
// absolute (GetFullPathNameW, for a relative path) and put in the "\\?\"
// form (ToLongPathForm), which works at any depth.
class WidePath : public WideText {
 public:
  explicit WidePath(const char* path);
};

// Replaces text with the UTF-8 form of n units (n < 0: up to a 0 unit).
void AssignUtf8(KV_String& text, const wchar_t* units, int32_t n = -1);

// Replaces text with n units in the program's encoding (SetTextsAreUtf8).
void AssignText(KV_String& text, const wchar_t* units, int32_t n);

#endif
