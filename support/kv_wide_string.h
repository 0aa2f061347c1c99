// KV_WideString: a counted UTF-16 string in an exact-size heap buffer ending
// in a 0 unit, the form in which names reach the wide Win32 functions.
#ifndef QLM_SUPPORT_KV_WIDE_STRING_H
#define QLM_SUPPORT_KV_WIDE_STRING_H

#include <stdint.h>

// As KV_String, in 16-bit units: an empty string owns no buffer and its
// Units() is null; growth failures raise KV_Exception code 2 and leave the
// old contents, negative lengths raise code 6.
class KV_WideString {
 public:
  KV_WideString();
  KV_WideString(const char16_t* units, int32_t n);
  KV_WideString(const KV_WideString& other);
  ~KV_WideString();

  int32_t Length() const { return length_; }
  const char16_t* Units() const { return units_; }

  void Clear();
  // Replaces the contents with n units (unset when units is null).
  void Assign(const char16_t* units, int32_t n);
  // Clears, then makes room for n units plus the terminator; returns the
  // buffer to fill (null for n = 0).
  char16_t* PrepareBuffer(int32_t n);
  // Keeps the first n units (0 <= n <= Length()), without reallocating.
  void Truncate(int32_t n);

  KV_WideString& operator=(const KV_WideString& other);
  int operator==(const KV_WideString& other) const;

 private:
  int32_t length_;
  char16_t* units_;
};

#endif
