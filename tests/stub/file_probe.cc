// qlm_file_probe: reads back, from inside Wine, what the tests cannot see
// from Linux. Arguments and output are in UTF-8 (through the wide calls, so
// names in any script come through as the system holds them); paths of any
// length are taken (a long one in the "\\?\" form).
//   qlm_file_probe stat PATH...   one line per path, tab-separated:
//       PATH, attributes (hex), last-access and last-write FILETIME (decimal),
//       or PATH and "missing"
//   qlm_file_probe list DIR       every directory and file below DIR as
//       FindFirstFileW names them, one per line: the relative path with '/'
//       separators (directories end in '/'), a tab, the attributes (hex)
//   qlm_file_probe dialog TITLE   the texts of controls 1004 and 1000 of the
//       window with that title, one per line
//   qlm_file_probe settext TITLE TEXT   puts TEXT into control 1000 of that window
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), NULL, 0,
                              NULL, NULL);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, NULL,
                      NULL);
  return out;
}

// The form the file functions take at any length.
std::wstring Long(const std::wstring& path) {
  if (path.size() < 248 || path.compare(0, 4, L"\\\\?\\") == 0) return path;
  if (path.size() > 2 && path[1] == L':') return L"\\\\?\\" + path;
  return path;
}

unsigned long long Join(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int Stat(const std::wstring& path) {
  const std::string shown = Utf8(path);
  DWORD attributes = GetFileAttributesW(Long(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    printf("%s\tmissing\n", shown.c_str());
    return 0;
  }
  // Reading times needs no write access, so read-only files open too;
  // backup semantics let directories open.
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  FILETIME creation, access, write;
  if (file == INVALID_HANDLE_VALUE || !GetFileTime(file, &creation, &access, &write)) {
    printf("%s\terror %lu\n", shown.c_str(), GetLastError());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 1;
  }
  CloseHandle(file);
  printf("%s\t0x%lx\t%llu\t%llu\n", shown.c_str(), attributes, Join(access), Join(write));
  return 0;
}

int List(const std::wstring& dir, const std::wstring& relative) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Long(dir + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot list %s: %lu\n", Utf8(dir).c_str(), GetLastError());
    return 1;
  }
  int status = 0;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    printf("%s%s\t0x%lx\n", Utf8(relative + name).c_str(), isDir ? "/" : "",
           found.dwFileAttributes);
    if (isDir) status |= List(dir + L"\\" + name, relative + name + L"/");
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return status;
}

// Other processes' controls answer WM_GETTEXT through the window manager.
void PrintControlText(HWND dialog, int id) {
  wchar_t text[8192] = L"";
  HWND control = GetDlgItem(dialog, id);
  if (control) SendMessageW(control, WM_GETTEXT, 8192, reinterpret_cast<LPARAM>(text));
  printf("%s\n", Utf8(text).c_str());
}

HWND Window(const std::wstring& title) {
  HWND dialog = FindWindowW(NULL, title.c_str());
  if (!dialog) fprintf(stderr, "no window %s\n", Utf8(title).c_str());
  return dialog;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring command = argc >= 2 ? argv[1] : L"";
  if (command == L"dialog" && argc >= 3) {
    HWND dialog = Window(argv[2]);
    if (!dialog) return 1;
    PrintControlText(dialog, 1004);
    PrintControlText(dialog, 1000);
    return 0;
  }
  if (command == L"settext" && argc >= 4) {
    HWND dialog = Window(argv[2]);
    if (!dialog) return 1;
    return SendMessageW(GetDlgItem(dialog, 1000), WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(argv[3])) ? 0 : 1;
  }
  if (command == L"list" && argc == 3) return List(argv[2], L"");
  if (command == L"stat") {
    int status = 0;
    for (int i = 2; i < argc; ++i) status |= Stat(argv[i]);
    return status;
  }
  fprintf(stderr, "usage: qlm_file_probe stat PATH... | list DIR | dialog TITLE | settext TITLE TEXT\n");
  return 2;
}
