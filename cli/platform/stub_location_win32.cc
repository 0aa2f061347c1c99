// The tool's own path on Windows, from GetModuleFileNameA.
#include <windows.h>

#include "cli/platform/stub_location.h"
#include "cli/tool_error.h"

std::string OwnExecutablePath() {
  char self[2048];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self)
    throw ToolError("quillmar", "cannot locate the tool's own executable");
  return std::string(self, n);
}
