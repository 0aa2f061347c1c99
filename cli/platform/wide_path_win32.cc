// UTF-8 paths to the wide file functions, and their answers back.
#include "cli/platform/wide_path.h"

#include <windows.h>

#include "cli/tool_error.h"

namespace {

// CreateDirectoryW refuses a path that leaves no room for an 8.3 name.
const size_t kShortPathUnits = 248;

std::wstring Wide(const std::string& path) {
  std::wstring out;
  if (path.empty()) return out;
  const int length = static_cast<int>(path.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (n <= 0) throw ToolError(path, "name is not valid UTF-8");
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, &out[0], n);
  return out;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring WidePath(const std::string& path) {
  std::wstring wide = Wide(path);
  if (wide.size() < kShortPathUnits || StartsWith(wide, L"\\\\?\\")) return wide;
  // GetFullPathNameW also resolves "." and "..", which "\\?\" paths keep
  // as names.
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  if (got == 0 || got >= n) return wide;
  full.resize(got);
  for (wchar_t& c : full)
    if (c == L'/') c = L'\\';
  if (StartsWith(full, L"\\\\.\\")) return full;  // a device: left alone
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string Utf8FromWide(const wchar_t* text, size_t n) {
  std::string out;
  if (n == 0) return out;
  const int length = static_cast<int>(n);
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
  return out;
}

std::string Utf8FromWide(const std::wstring& text) {
  return Utf8FromWide(text.data(), text.size());
}
