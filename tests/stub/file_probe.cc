// qlm_file_probe: reads back, from inside Wine, what the tests cannot see
// from Linux.
//   qlm_file_probe stat PATH...   one line per path, tab-separated:
//       PATH, attributes (hex), last-access and last-write FILETIME (decimal),
//       or PATH and "missing"
//   qlm_file_probe dialog TITLE   the texts of controls 1004 and 1000 of the
//       window with that title, one per line
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

unsigned long long Join(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int Stat(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    printf("%s\tmissing\n", path);
    return 0;
  }
  // Reading times needs no write access, so read-only files open too;
  // backup semantics let directories open.
  HANDLE file = CreateFileA(path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  FILETIME creation, access, write;
  if (file == INVALID_HANDLE_VALUE || !GetFileTime(file, &creation, &access, &write)) {
    printf("%s\terror %lu\n", path, GetLastError());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 1;
  }
  CloseHandle(file);
  printf("%s\t0x%lx\t%llu\t%llu\n", path, attributes, Join(access), Join(write));
  return 0;
}

// Other processes' controls answer WM_GETTEXT through the window manager.
void PrintControlText(HWND dialog, int id) {
  char text[4096] = "";
  HWND control = GetDlgItem(dialog, id);
  if (control) SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  printf("%s\n", text);
}

int Dialog(const char* title) {
  HWND dialog = FindWindowA(NULL, title);
  if (!dialog) {
    fprintf(stderr, "no window %s\n", title);
    return 1;
  }
  PrintControlText(dialog, 1004);
  PrintControlText(dialog, 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "dialog") == 0) return Dialog(argv[2]);
  if (argc >= 2 && strcmp(argv[1], "stat") == 0) {
    int status = 0;
    for (int i = 2; i < argc; ++i) status |= Stat(argv[i]);
    return status;
  }
  fprintf(stderr, "usage: qlm_file_probe stat PATH... | dialog TITLE\n");
  return 2;
}
