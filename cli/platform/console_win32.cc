// Console on Windows: WriteConsoleW for a console, UTF-8 bytes for the rest;
// the command line from GetCommandLineW.
#include "cli/platform/console.h"

#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>

#include "cli/platform/system_path.h"

void WriteText(FILE* stream, const char* text, size_t n) {
  if (n == 0) return;
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
    fwrite(text, 1, n, stream);
    return;
  }
  // What the C run-time holds for the stream goes first.
  fflush(stream);
  const WideText wide(std::string(text, n).c_str());
  const size_t units = static_cast<size_t>(wide.Length());
  for (size_t done = 0; done < units;) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(units - done, 1 << 14));
    if (!WriteConsoleW(console, wide.Units() + done, chunk, &written, nullptr) || written == 0)
      return;
    done += written;
  }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}
