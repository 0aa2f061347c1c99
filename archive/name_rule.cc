// The name rule, on UTF-16 units.
#include "archive/name_rule.h"

#include "support/kv_wide_string.h"
#include "support/utf8_text.h"

const char kUndecodableName[] = "name is not valid text in the code page";

int32_t Latin1NameDecoder::Decode(const char* bytes, int32_t n, char16_t* out) const {
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return n;
}

int32_t Utf8NameDecoder::Decode(const char* bytes, int32_t n, char16_t* out) const {
  return Utf8ToUtf16(bytes, n, out);
}

namespace {

// Built at compile time: no initialiser runs before the program starts.
constexpr Latin1NameDecoder kLatin1Names{};
constexpr Utf8NameDecoder kUtf8Names{};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

// True when the n units at p spell word (ASCII, upper case) in any case.
bool SameLetters(const char16_t* p, int32_t n, const char* word) {
  int32_t i = 0;
  for (; i < n && word[i] != '\0'; ++i) {
    if (UpperAscii(p[i]) != static_cast<unsigned char>(word[i])) return false;
  }
  return i == n && word[i] == '\0';
}

// COM and LPT take a digit, or the superscripts one, two and three, which
// Windows also maps to a port.
bool IsPortSuffix(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// Windows opens a device for its name with any extension ("nul.txt") and
// with spaces before the extension ("CON .log"): only the part before the
// first dot, trailing spaces dropped, counts.
bool IsDeviceName(const char16_t* p, int32_t n) {
  int32_t base = 0;
  while (base < n && p[base] != u'.') ++base;
  while (base > 0 && p[base - 1] == u' ') --base;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (SameLetters(p, base, device)) return true;
  }
  return base == 4 && (SameLetters(p, 3, "COM") || SameLetters(p, 3, "LPT")) &&
         IsPortSuffix(p[3]);
}

// What Windows refuses in a name, besides the separators: the colon (a
// drive prefix or an alternate data stream), the units 0 to 31 (0 would also
// cut the name short: "..\0x" would act as ".."), and the wildcard and
// redirection characters.
const char* CharacterProblem(char16_t c) {
  if (IsSeparator(c)) return "separator inside a name";
  if (c == u':') return "colon in a name";
  if (c < 0x20) return "control character in a name";
  if (c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u'"' || c == u'|')
    return "character not allowed in Windows names";
  return 0;
}

}  // namespace

const NameDecoder& Latin1Names() { return kLatin1Names; }

const NameDecoder& Utf8Names() { return kUtf8Names; }

const char* ComponentProblem(const char16_t* p, int32_t n) {
  if (n <= 0) return "empty name";
  if ((n == 1 && p[0] == u'.') || (n == 2 && p[0] == u'.' && p[1] == u'.'))
    return "'.' or '..' as a name";
  for (int32_t i = 0; i < n; ++i) {
    if (const char* problem = CharacterProblem(p[i])) return problem;
  }
  if (p[n - 1] == u'.' || p[n - 1] == u' ') return "Windows names cannot end with a dot or a space";
  if (IsDeviceName(p, n)) return "reserved Windows device name";
  return 0;
}

const char* NameProblem(const char16_t* units, int32_t n, NameKind kind) {
  if (kind == kNameComponent) return ComponentProblem(units, n);
  if (n <= 0) return "empty name";
  int32_t start = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && !IsSeparator(units[i])) continue;
    if (const char* problem = ComponentProblem(units + start, i - start)) return problem;
    start = i + 1;
  }
  return 0;
}

const char* JudgeStoredName(const NameDecoder& decoder, const char* bytes, int32_t n,
                            NameKind kind, KV_WideString& form) {
  form.Clear();
  if (n <= 0) return "empty name";
  char16_t* units = form.PrepareBuffer(n);
  const int32_t length = decoder.Decode(bytes, n, units);
  if (length <= 0 || length > n) {
    form.Clear();
    return kUndecodableName;
  }
  form.Truncate(length);
  return NameProblem(form.Units(), length, kind);
}
