// KV_WideString: a counted UTF-16 string.
#include "support/kv_wide_string.h"

#include <string.h>

#include "support/kv_exception.h"
#include "support/kv_memory.h"

KV_WideString::KV_WideString() : length_(0), units_(0) {}

KV_WideString::KV_WideString(const char16_t* units, int32_t n) : length_(0), units_(0) {
  Assign(units, n);
}

KV_WideString::KV_WideString(const KV_WideString& other) : length_(0), units_(0) {
  Assign(other.units_, other.length_);
}

KV_WideString::~KV_WideString() { KV_Free(units_); }

void KV_WideString::Clear() {
  KV_Free(units_);
  units_ = 0;
  length_ = 0;
}

// The new buffer is filled before the old one goes, so units may point into
// this string and a failure keeps the old contents.
void KV_WideString::Assign(const char16_t* units, int32_t n) {
  if (n < 0) RaiseError(KV_ErrIndex);
  if (n == 0) {
    Clear();
    return;
  }
  if (n > INT32_MAX / 2 - 1) RaiseError(KV_ErrMemory);
  const size_t bytes = (static_cast<size_t>(n) + 1) * sizeof(char16_t);
  char16_t* fresh = static_cast<char16_t*>(KV_Malloc(bytes));
  if (!fresh) RaiseError(KV_ErrMemory);
  if (units) memcpy(fresh, units, static_cast<size_t>(n) * sizeof(char16_t));
  fresh[n] = 0;
  KV_Free(units_);
  units_ = fresh;
  length_ = n;
}

char16_t* KV_WideString::PrepareBuffer(int32_t n) {
  Assign(0, n);
  return units_;
}

void KV_WideString::Truncate(int32_t n) {
  if (n < 0 || n > length_) RaiseError(KV_ErrIndex);
  if (n == 0) {
    Clear();
    return;
  }
  length_ = n;
  units_[n] = 0;
}

KV_WideString& KV_WideString::operator=(const KV_WideString& other) {
  if (this != &other) Assign(other.units_, other.length_);
  return *this;
}

int KV_WideString::operator==(const KV_WideString& other) const {
  if (length_ != other.length_) return 0;
  return length_ == 0 || memcmp(units_, other.units_, length_ * sizeof(char16_t)) == 0;
}
