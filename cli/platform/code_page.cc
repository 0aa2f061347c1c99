// CodePage: the parts shared by both systems.
#include "cli/platform/code_page.h"

#include "cli/tool_error.h"

CodePage::CodePage(const std::string& name) : name_(name), state_(Open(name)) {
  try {
    RequireAsciiAsItIs();
  } catch (...) {
    Release();
    throw;
  }
}

CodePage::~CodePage() { Release(); }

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
