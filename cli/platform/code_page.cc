// CodePage: the parts shared by both systems: the UTF-8 form, and the
// conversions between UTF-8 and UTF-16.
#include "cli/platform/code_page.h"

#include <stdint.h>

#include "cli/tool_error.h"
#include "pe/utf16.h"
#include "support/utf8_text.h"

namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

}  // namespace

bool CodePage::IsUtf8Name(const std::string& name) {
  const std::string upper = Upper(name);
  return upper == "UTF-8" || upper == "UTF8" || upper == "CP65001";
}

// The UTF-8 form needs no conversions of the system: state_ stays null.
CodePage::CodePage(const std::string& name)
    : name_(IsUtf8Name(name) ? "UTF-8" : name),
      utf8_(IsUtf8Name(name)),
      state_(utf8_ ? nullptr : Open(name)) {
  if (utf8_) return;
  try {
    RequireAsciiAsItIs();
  } catch (...) {
    Release();
    throw;
  }
}

CodePage::~CodePage() {
  if (state_ != nullptr) Release();
}

bool CodePage::Encode(const std::string& utf8, std::string& out) const {
  out.clear();
  if (!IsUtf8Text(utf8)) return false;
  if (!utf8_) return PageEncode(utf8, out);
  out = utf8;
  return true;
}

// Text that is not valid UTF-8 (only a legacy archive can hold it) is shown
// byte by byte, each as the code point of its value.
std::string CodePage::Decode(const std::string& bytes) const {
  if (!utf8_) return PageDecode(bytes);
  if (IsUtf8Text(bytes)) return bytes;
  std::u16string units(bytes.begin(), bytes.end());
  for (char16_t& unit : units) unit &= 0xFF;
  std::string out;
  HostText(units, out);
  return out;
}

int32_t CodePage::Decode(const char* bytes, int32_t n, char16_t* out) const {
  return utf8_ ? Utf8Names().Decode(bytes, n, out) : PageDecode(bytes, n, out);
}

bool IsUtf8Text(const std::string& text) {
  std::u16string units;
  return Utf8ToUtf16(text, units);
}

// The encoding is the stub's (support/utf8_text.h); a lone surrogate, which
// it would keep in a form of its own, is refused first.
bool HostText(const std::u16string& units, std::string& out) {
  out.clear();
  const int32_t n = static_cast<int32_t>(units.size());
  if (UnitsBeforeLoneSurrogate(units.data(), n) != n) return false;
  out.resize(3 * units.size());
  out.resize(static_cast<size_t>(Utf16ToUtf8(units.data(), n, &out[0])));
  return true;
}

// Encoded and decoded as one text, so that a page with shift states (UTF-7's
// '+', for one) shows them too.
void CodePage::RequireAsciiAsItIs() const {
  std::string ascii;
  for (char c = 0x20; c < 0x7F; ++c) ascii += c;
  std::string stored;
  char16_t units[0x5F];
  const int32_t n = static_cast<int32_t>(ascii.size());
  bool same = Encode(ascii, stored) && stored == ascii && Decode(ascii.data(), n, units) == n;
  for (int32_t i = 0; same && i < n; ++i) same = units[i] == static_cast<char16_t>(ascii[i]);
  if (!same)
    throw UsageError("code page '" + name_ +
                     "' does not keep ASCII characters as they are (as UTF-7, UTF-16, UTF-32 "
                     "and EBCDIC do not); it cannot hold the names of an installer");
}
