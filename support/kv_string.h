// KV_String: a counted byte string in an exact-size, NUL-terminated heap buffer.
#ifndef QLM_SUPPORT_KV_STRING_H
#define QLM_SUPPORT_KV_STRING_H

#include <stdint.h>

// Holds text or binary data (0 bytes included). An empty string owns no
// buffer and its Text() is null. Growth failures raise KV_Exception code 2
// and leave the old contents; bad indexes, ranges and negative lengths
// raise code 6.
class KV_String {
 public:
  KV_String();
  KV_String(const char* text);  // null gives the empty string
  KV_String(const void* bytes, int32_t n);
  KV_String(const KV_String& other);
  ~KV_String();

  int32_t Length() const { return length_; }
  char* Text() const { return text_; }

  void Clear();
  // The one operation that grows the string; a null pointer leaves the new
  // bytes unset (PrepareBuffer relies on this). Safe when bytes point into
  // this string's own buffer.
  void Append(const void* bytes, int32_t n);
  // Replaces the contents with n bytes (unset when bytes is null); safe when
  // bytes point into this string's own buffer.
  void Assign(const void* bytes, int32_t n);
  // Assign(text) that returns false instead of raising when memory is
  // short; the old contents stay.
  bool TryAssign(const char* text);
  // Clears, then makes room for n bytes plus the terminator; returns the
  // buffer to fill (null for n = 0).
  char* PrepareBuffer(int32_t n);

  KV_String& operator=(const KV_String& other);
  KV_String& operator=(const char* text);
  KV_String& operator+=(const KV_String& other);
  KV_String& operator+=(const char* text);

  char& At(int32_t index);  // raises code 6 outside [0, Length)
  // count bytes from start; a range outside the string raises code 6.
  KV_String Mid(int32_t start, int32_t count) const;
  KV_String Left(int32_t count) const;

  int operator==(const KV_String& other) const;
  int operator!=(const KV_String& other) const;
  // Compares with the text up to its first 0 byte; null equals "".
  int operator==(const char* text) const;

 private:
  // Assign for 0 <= n; false, the old contents kept, without the memory.
  bool Store(const void* bytes, int32_t n);
  int32_t length_;
  char* text_;
};

KV_String operator+(const KV_String& first, const KV_String& second);
KV_String operator+(const KV_String& first, const char* second);

// Removes one trailing backslash or slash; an empty path raises code 6.
void StripTrailingSeparator(KV_String& path);

// The first c in text (its terminating NUL for c == 0), or null: strchr,
// written here so that the stub does not import it.
char* FindChar(const char* text, char c);

#endif
