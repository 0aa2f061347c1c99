// The switch table and its matching.
#include "driver/switch_table.h"

namespace {

struct SwitchSpelling {
  const char* Text;  // upper case
  SwitchKind Kind;
  bool TakesValue;   // a prefix ending in '=', the value after it
};

const SwitchSpelling kSwitches[] = {
    {"/S", kSwitchSilent, false},     {"/SILENT", kSwitchSilent, false},
    {"/VERYSILENT", kSwitchSilent, false}, {"/?", kSwitchUsage, false},
    {"/LOG=", kSwitchLog, true},      {"/D=", kSwitchDirectory, true},
    {"/DIR=", kSwitchDirectory, true},
};

char16_t Upper(char16_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c;
}

// The length of spelling when the n units start with it (any case), else -1.
int32_t PrefixLength(const char16_t* text, int32_t n, const char* spelling) {
  int32_t i = 0;
  for (; spelling[i]; ++i)
    if (i >= n || Upper(text[i]) != static_cast<char16_t>(spelling[i])) return -1;
  return i;
}

// n for a 0-terminated text: as far as the longest spelling needs.
int32_t BoundedLength(const char16_t* text) {
  int32_t n = 0;
  while (n < 16 && text[n]) ++n;
  return n;
}

}  // namespace

SwitchKind MatchSwitch(const char16_t* word, int32_t n, int32_t* valueAt) {
  if (n == 0 || word[0] != '/') return kNotSwitch;
  for (const SwitchSpelling& s : kSwitches) {
    const int32_t length = PrefixLength(word, n, s.Text);
    if (length < 0 || (!s.TakesValue && length != n)) continue;
    if (s.TakesValue) *valueAt = length;
    return s.Kind;
  }
  return kSwitchUnknown;
}

bool StartsDirectorySwitch(const char16_t* text, int32_t* valueAt) {
  int32_t at = 0;
  if (MatchSwitch(text, BoundedLength(text), &at) != kSwitchDirectory) return false;
  *valueAt = at;
  return true;
}
