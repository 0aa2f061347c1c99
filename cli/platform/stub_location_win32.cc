// The tool's own path on Windows, from GetModuleFileNameW.
#include <windows.h>

#include "cli/platform/stub_location.h"
#include "cli/platform/system_path.h"
#include "cli/tool_error.h"

std::string OwnExecutablePath() {
  static wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
  if (n == 0 || n >= sizeof self / sizeof self[0])
    throw ToolError("quillmar", "cannot locate the tool's own executable");
  return Utf8FromWide(self, n);
}
