// ToLongPathForm: the normalised "\\?\" form of an absolute path.
#include "support/long_path.h"

#include "support/kv_wide_string.h"

namespace {

bool IsSeparator(char16_t c) { return c == '\\' || c == '/'; }

bool IsLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the component that starts at at.
int32_t ComponentEnd(const char16_t* path, int32_t at, int32_t n) {
  while (at < n && !IsSeparator(path[at])) ++at;
  return at;
}

int32_t Put(char16_t* out, int32_t k, const char16_t* units, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[k++] = units[i];
  return k;
}

// Length of a component once the plain form's trimming is applied.
int32_t Trimmed(const char16_t* c, int32_t n, bool last) {
  if (last) {
    while (n > 0 && (c[n - 1] == '.' || c[n - 1] == ' ')) --n;
  } else if (n >= 2 && c[n - 1] == '.' && c[n - 2] != '.') {
    --n;
  }
  return n;
}

}  // namespace

bool ToLongPathForm(const char16_t* path, int32_t n, KV_WideString& out) {
  if (n >= 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') &&
      path[3] == '\\') {
    out.Assign(path, n);
    return true;
  }
  int32_t at;        // where the components below the root start
  int32_t rootEnd;        // in path: the drive or the share, without a separator
  int32_t serverEnd = 0;  // a share's: the separator after the server
  bool unc = false;
  if (n >= 3 && IsLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) {
    rootEnd = 2;
    at = 3;
  } else if (n >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    serverEnd = ComponentEnd(path, 2, n);
    if (serverEnd == 2 || serverEnd >= n) return false;
    rootEnd = ComponentEnd(path, serverEnd + 1, n);
    if (rootEnd == serverEnd + 1) return false;
    unc = true;
    at = rootEnd;
  } else {
    return false;
  }
  // The prefix adds at most 6 units ("\\?\UNC" for "\\"), trimming only removes.
  char16_t* o = out.PrepareBuffer(n + 8);
  o[0] = o[1] = o[3] = '\\';
  o[2] = '?';
  int32_t k = 4;
  if (unc) {
    o[4] = 'U';
    o[5] = 'N';
    o[6] = 'C';
    o[7] = '\\';
    k = 8;
    const int32_t server = k;
    k = Put(o, k, path + 2, rootEnd - 2);
    o[server + serverEnd - 2] = '\\';  // "server/share" too
  } else {
    k = Put(o, k, path, rootEnd);
  }
  const int32_t root = k;  // out[0, root): the prefix and the drive or share
  while (at < n) {
    while (at < n && IsSeparator(path[at])) ++at;
    const int32_t end = ComponentEnd(path, at, n);
    const int32_t length = end - at;
    const bool dot = length == 1 && path[at] == '.';
    const bool dots = length == 2 && path[at] == '.' && path[at + 1] == '.';
    if (dots) {
      while (k > root && o[k - 1] != '\\') --k;  // drop the last component
      if (k > root) --k;                          // and the separator before it
    } else if (length > 0 && !dot) {
      const int32_t kept = Trimmed(path + at, length, end == n);
      if (kept > 0) {
        o[k++] = '\\';
        k = Put(o, k, path + at, kept);
      }
    }
    at = end;
  }
  if (k == root || IsSeparator(path[n - 1])) o[k++] = '\\';
  out.Truncate(k);
  return true;
}
