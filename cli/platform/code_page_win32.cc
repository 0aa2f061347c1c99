// CodePage on Windows: a legacy code page, reached from the tool's UTF-8
// through UTF-16 and back.
#include "cli/platform/code_page.h"

#include <windows.h>
#include <stdlib.h>

#include "cli/tool_error.h"

struct CodePage::State {
  UINT page;
};

namespace {

// "WINDOWS-1252", "CP1252" and "1252" all name code page 1252. (UTF-8 never
// comes here: the portable half handles it.)
UINT ParsePage(const std::string& name) {
  size_t digits = name.find_last_not_of("0123456789") + 1;
  if (digits >= name.size()) return 0;
  return static_cast<UINT>(strtoul(name.c_str() + digits, nullptr, 10));
}

bool ToWide(UINT page, DWORD flags, const std::string& in, std::wstring& out) {
  out.clear();
  if (in.empty()) return true;
  int n = MultiByteToWideChar(page, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(page, flags, in.data(), static_cast<int>(in.size()), &out[0], n) == n;
}

// Refuses characters the page can only approximate (no best-fit mapping).
bool FromWide(UINT page, bool exact, const std::wstring& in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  BOOL usedDefault = FALSE;
  DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL* used = exact ? &usedDefault : nullptr;
  int length = static_cast<int>(in.size());
  int n = WideCharToMultiByte(page, flags, in.data(), length, nullptr, 0, nullptr, used);
  if (n <= 0 || usedDefault) return false;
  out.resize(static_cast<size_t>(n));
  n = WideCharToMultiByte(page, flags, in.data(), length, &out[0], n, nullptr, used);
  return n > 0 && !usedDefault;
}

}  // namespace

CodePage::State* CodePage::Open(const std::string& name) {
  UINT page = ParsePage(name);
  if (page == 0 || !IsValidCodePage(page)) throw UsageError("unknown code page '" + name + "'");
  return new State{page};
}

void CodePage::Release() {
  delete state_;
  state_ = nullptr;
}

bool CodePage::PageEncode(const std::string& utf8, std::string& out) const {
  std::wstring wide;
  return ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, wide) &&
         FromWide(state_->page, state_->page < 50000, wide, out);
}

std::string CodePage::PageDecode(const std::string& bytes) const {
  std::wstring wide;
  std::string out;
  if (!ToWide(state_->page, 0, bytes, wide) || !FromWide(CP_UTF8, false, wide, out)) return bytes;
  return out;
}

int32_t CodePage::PageDecode(const char* bytes, int32_t n, char16_t* out) const {
  // Some pages above 50000 (UTF-7, ISO-2022) take no flags.
  const DWORD flags = state_->page < 50000 ? MB_ERR_INVALID_CHARS : 0;
  const int units =
      MultiByteToWideChar(state_->page, flags, bytes, n, reinterpret_cast<wchar_t*>(out), n);
  return units > 0 ? units : -1;
}
