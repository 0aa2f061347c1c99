// SystemPath and Utf8FromWide over the shared conversions.
#include "cli/platform/system_path.h"

#include <stdint.h>

#include "cli/platform/code_page.h"
#include "cli/tool_error.h"
#include "support/utf8_text.h"

namespace {

// path's text, once it is known to be UTF-8.
const char* Utf8Checked(const std::string& path) {
  if (!IsUtf8Text(path)) throw ToolError(path, "name is not valid UTF-8");
  return path.c_str();
}

}  // namespace

SystemPath::SystemPath(const std::string& path) : WidePath(Utf8Checked(path)) {}

std::string Utf8FromWide(const wchar_t* units, size_t n) {
  std::string out(3 * n, '\0');
  out.resize(static_cast<size_t>(Utf16ToUtf8(reinterpret_cast<const char16_t*>(units),
                                             static_cast<int32_t>(n), &out[0])));
  return out;
}
