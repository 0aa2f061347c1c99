// CodePage: the parts shared by both systems: the UTF-8 form, and the
// conversions between UTF-8 and UTF-16.
#include "cli/platform/code_page.h"

#include <stdint.h>

#include "cli/tool_error.h"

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
  return WideText(text, units);
}

bool WideText(const std::string& utf8, std::u16string& out) {
  out.assign(utf8.size(), u'\0');
  if (utf8.empty()) return true;
  if (utf8.size() > INT32_MAX) return false;
  const int32_t n =
      Utf8Names().Decode(utf8.data(), static_cast<int32_t>(utf8.size()), &out[0]);
  if (n < 0) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

bool HostText(const std::u16string& units, std::string& out) {
  out.clear();
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xE000) {
      // A surrogate pair makes one code point; a lone surrogate has no UTF-8.
      if (c >= 0xDC00 || i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000)
        return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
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
