// Console on Windows: WriteConsoleW for a console, UTF-8 bytes for the rest;
// the command line from GetCommandLineW.
#include "cli/platform/console.h"

#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>

#include "cli/platform/wide_path.h"

namespace {

std::wstring WideText(const char* text, size_t n) {
  std::wstring out;
  const int length = static_cast<int>(n);
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  if (units <= 0) return out;
  out.resize(static_cast<size_t>(units));
  MultiByteToWideChar(CP_UTF8, 0, text, length, &out[0], units);
  return out;
}

}  // namespace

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
  const std::wstring wide = WideText(text, n);
  for (size_t done = 0; done < wide.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 1 << 14));
    if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0)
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
