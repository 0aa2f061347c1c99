// WideText and WidePath: the one place where UTF-8 texts become the UTF-16
// that the wide (W) Win32 functions take, and where a long path takes the
// "\\?\" form; and AssignUtf8 for what those functions give back. Every
// file, process, window and environment call of the stub goes through them,
// and every file call of the tool's Windows build (cli/platform/system_path.h).
#ifndef QLM_SUPPORT_WIDE_PATH_H
#define QLM_SUPPORT_WIDE_PATH_H

#include <stdint.h>

#include "support/kv_string.h"
#include "support/kv_wide_string.h"

// The UTF-16 form of a UTF-8 text (null reads as empty), ending in a 0 unit;
// bytes that are not UTF-8 become U+FFFD. Raises code 2 when memory runs out.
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

// A file's attributes, INVALID_FILE_ATTRIBUTES when it cannot be read:
// GetFileAttributesW through GetFileAttributesExW, which the stub imports
// anyway (one import less).
uint32_t FileAttributes(const wchar_t* path);

#endif
