// TargetRefusal: the variables and the free space of a target directory.
#include "driver/install_target.h"

#include <windows.h>

#include <string.h>

#include "support/fs_helpers.h"
#include "support/kv_exception.h"
#include "support/wide_path.h"

namespace {

const char kUndefinedFormat[] = "Undefined variable %%%s%% in the install directory:\n%s.";
const char kNoRoomFormat[] =
    "Not enough free disk space in:\n%s.\n%s bytes are needed, %s bytes are available.";

// wsprintfA writes at most 1024 bytes; a long path is cut there.
char gRefusal[1100];

enum { kNameLimit = 256, kPathLimit = 2048 };

bool IsDefined(const char* name) { return GetEnvironmentVariableW(WideText(name), NULL, 0) != 0; }

// The first %NAME% of path whose NAME is not defined, copied into name;
// false when there is none. A name holding a separator is path text
// between two percent signs, not a variable; a name too long for the
// buffer cannot be checked and counts as undefined.
bool FindUndefinedVariable(const char* path, char (&name)[kNameLimit]) {
  const char* open = FindChar(path, '%');
  while (open) {
    const char* close = FindChar(open + 1, '%');
    if (!close) return false;
    const size_t n = static_cast<size_t>(close - open - 1);
    bool variable = n > 0;
    for (const char* p = open + 1; variable && p < close; ++p)
      variable = *p != '\\' && *p != '/';
    if (!variable) {  // "%%" or path text: the closing sign may open a name
      open = close;
      continue;
    }
    const size_t kept = n < kNameLimit - 1 ? n : kNameLimit - 1;
    memcpy(name, open + 1, kept);
    name[kept] = 0;
    if (n >= kNameLimit - 1 || !IsDefined(name)) return true;
    open = FindChar(close + 1, '%');
  }
  return false;
}

// Divides *value by 10 and returns the remainder, in 32-bit steps: a
// 64-bit division would bring the compiler's helpers into the i686 stub.
uint32_t DivideByTen(uint32_t (&value)[2]) {
  uint32_t remainder = value[1] % 10;
  value[1] /= 10;
  uint32_t upper = (remainder << 16) | (value[0] >> 16);
  uint32_t lower = ((upper % 10) << 16) | (value[0] & 0xFFFF);
  value[0] = ((upper / 10) << 16) | (lower / 10);
  return lower % 10;
}

// Decimal digits of n in groups of three ("52,428,800").
void FormatBytes(uint64_t n, char (&out)[32]) {
  uint32_t value[2] = {static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
  char reversed[32];
  int count = 0;
  do {
    if (count % 4 == 3) reversed[count++] = ',';
    reversed[count++] = static_cast<char>('0' + DivideByTen(value));
  } while (value[0] | value[1]);
  for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  out[count] = 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Bytes available to the caller on the volume of path's nearest existing
// ancestor (path itself when it exists, its root at the latest, the
// current directory's for a relative path); false when the system cannot
// tell.
bool AvailableBytes(const char* path, uint64_t* available) {
  char dir[kPathLimit + 2];
  int32_t n = static_cast<int32_t>(strlen(path));
  if (n > kPathLimit) return false;
  memcpy(dir, path, n + 1);
  const int32_t root = PathRootLength(path);
  while (n > root) {
    DWORD attributes = FileAttributes(WidePath(dir));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
    while (n > root && !IsSeparator(dir[n - 1])) --n;  // the last component
    while (n > root && IsSeparator(dir[n - 1])) --n;   // the separators before it
    dir[n] = 0;
  }
  // A share must be named with a trailing separator; any directory may be.
  if (n > 0 && !IsSeparator(dir[n - 1])) {
    dir[n] = '\\';
    dir[n + 1] = 0;
  }
  ULARGE_INTEGER free;
  if (!GetDiskFreeSpaceExW(n > 0 ? WidePath(dir).Units() : NULL, &free, NULL, NULL)) return false;
  *available = free.QuadPart;
  return true;
}

}  // namespace

const char* TargetRefusal(const char* path, uint64_t bytes) {
  char name[kNameLimit];
  if (FindUndefinedVariable(path, name)) {
    wsprintfA(gRefusal, kUndefinedFormat, name, path);
    return gRefusal;
  }
  uint64_t available;
  if (bytes != 0 && AvailableBytes(path, &available) && available < bytes) {
    char needed[32], free[32];
    FormatBytes(bytes, needed);
    FormatBytes(available, free);
    wsprintfA(gRefusal, kNoRoomFormat, path, needed, free);
    return gRefusal;
  }
  return NULL;
}

void RefuseUnusableTarget(const char* path, uint64_t bytes) {
  const char* refusal = TargetRefusal(path, bytes);
  if (refusal) RaiseMessage(refusal);
}

bool IsTargetRefusal(const char* text) { return text == gRefusal; }
