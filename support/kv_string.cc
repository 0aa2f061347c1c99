// KV_String: a counted byte string in an exact-size, NUL-terminated heap buffer.
#include "support/kv_string.h"

#include <stdint.h>
#include <string.h>

#include "support/kv_exception.h"
#include "support/kv_memory.h"

namespace {

// True when p points into [text, text + length]; such a source must be
// re-based after the buffer moves. Compared as integers because the
// pointers may belong to different objects.
bool PointsInto(const void* p, const char* text, int32_t length) {
  if (!p || !text) return false;
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  uintptr_t begin = reinterpret_cast<uintptr_t>(text);
  return at >= begin && at <= begin + static_cast<uintptr_t>(length);
}

int32_t CLength(const char* text) {
  return text ? static_cast<int32_t>(strlen(text)) : 0;
}

}  // namespace

KV_String::KV_String() : length_(0), text_(0) {}

KV_String::KV_String(const char* text) : length_(0), text_(0) {
  Append(text, CLength(text));
}

KV_String::KV_String(const void* bytes, int32_t n) : length_(0), text_(0) {
  Append(bytes, n);
}

KV_String::KV_String(const KV_String& other) : length_(0), text_(0) {
  Append(other.text_, other.length_);
}

KV_String::~KV_String() { KV_Free(text_); }

void KV_String::Clear() {
  KV_Free(text_);
  text_ = 0;
  length_ = 0;
}

void KV_String::Append(const void* bytes, int32_t n) {
  if (n < 0) RaiseError(KV_ErrIndex);
  if (n == 0) return;
  if (n > INT32_MAX - 1 - length_) RaiseError(KV_ErrMemory);
  // A source inside our own buffer moves with it on reallocation.
  bool own = PointsInto(bytes, text_, length_);
  size_t offset = own ? static_cast<const char*>(bytes) - text_ : 0;
  size_t size = static_cast<size_t>(length_) + n + 1;
  char* grown = static_cast<char*>(text_ ? KV_Realloc(text_, size) : KV_Malloc(size));
  if (!grown) RaiseError(KV_ErrMemory);  // text_ is still valid
  text_ = grown;
  if (bytes) memmove(text_ + length_, own ? text_ + offset : bytes, n);
  length_ += n;
  text_[length_] = 0;
}

// Builds the new contents in a fresh buffer before releasing the old one,
// so a source inside this string stays readable and a failure keeps the
// old contents.
void KV_String::Assign(const void* bytes, int32_t n) {
  if (n < 0) RaiseError(KV_ErrIndex);
  if (!Store(bytes, n)) RaiseError(KV_ErrMemory);
}

bool KV_String::TryAssign(const char* text) { return Store(text, CLength(text)); }

bool KV_String::Store(const void* bytes, int32_t n) {
  if (n == 0) {
    Clear();
    return true;
  }
  if (n > INT32_MAX - 1) return false;
  char* fresh = static_cast<char*>(KV_Malloc(static_cast<size_t>(n) + 1));
  if (!fresh) return false;
  if (bytes) memcpy(fresh, bytes, n);
  fresh[n] = 0;
  KV_Free(text_);
  text_ = fresh;
  length_ = n;
  return true;
}


char* KV_String::PrepareBuffer(int32_t n) {
  Assign(0, n);
  return text_;
}

KV_String& KV_String::operator=(const KV_String& other) {
  if (this != &other) Assign(other.text_, other.length_);
  return *this;
}

KV_String& KV_String::operator=(const char* text) {
  Assign(text, CLength(text));
  return *this;
}

KV_String& KV_String::operator+=(const KV_String& other) {
  Append(other.text_, other.length_);
  return *this;
}

KV_String& KV_String::operator+=(const char* text) {
  Append(text, CLength(text));
  return *this;
}

char& KV_String::At(int32_t index) {
  if (index < 0 || index >= length_) RaiseError(KV_ErrIndex);
  return text_[index];
}

KV_String KV_String::Mid(int32_t start, int32_t count) const {
  if (start < 0 || count < 0 || start > length_ || count > length_ - start)
    RaiseError(KV_ErrIndex);
  return KV_String(text_ ? text_ + start : 0, count);
}

KV_String KV_String::Left(int32_t count) const { return Mid(0, count); }

int KV_String::operator==(const KV_String& other) const {
  if (length_ != other.length_) return 0;
  return length_ == 0 || memcmp(text_, other.text_, length_) == 0;
}

int KV_String::operator!=(const KV_String& other) const { return !(*this == other); }

// Compares without building a temporary: a null pointer and "" both equal
// the empty string, and the text ends at its first 0 byte.
int KV_String::operator==(const char* text) const {
  int32_t n = CLength(text);
  if (length_ != n) return 0;
  return n == 0 || memcmp(text_, text, n) == 0;
}

KV_String operator+(const KV_String& first, const KV_String& second) {
  KV_String sum(first);
  sum += second;
  return sum;
}

KV_String operator+(const KV_String& first, const char* second) {
  KV_String sum(first);
  sum += second;
  return sum;
}

void StripTrailingSeparator(KV_String& path) {
  char last = path.At(path.Length() - 1);
  if (last == '\\' || last == '/') path = path.Left(path.Length() - 1);
}

char* FindChar(const char* text, char c) {
  for (;; ++text) {
    if (*text == c) return const_cast<char*>(text);
    if (!*text) return 0;
  }
}
