// qlm_shortcut_reader: reads what a test needs of the Start menu back
// through the Shell, and prints it in UTF-8, one line:
//   programs user|machine  the Programs folder of that scope
//   read LINK              the target and the working directory of the
//                          shortcut file LINK, a tab between; "missing"
//                          when there is no such file
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <stdio.h>

namespace {

void PrintUtf8(const wchar_t* text) {
  char out[4 * MAX_PATH];
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, NULL, NULL);
  fputs(out, stdout);
}

int Programs(const wchar_t* scope) {
  wchar_t path[MAX_PATH];
  const int folder = lstrcmpW(scope, L"machine") == 0 ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
  if (SHGetFolderPathW(NULL, folder, NULL, 0, path) != S_OK) return 1;
  PrintUtf8(path);
  puts("");
  return 0;
}

int Read(const wchar_t* link) {
  if (GetFileAttributesW(link) == INVALID_FILE_ATTRIBUTES) {
    puts("missing");
    return 0;
  }
  CoInitialize(NULL);
  IShellLinkW* shell = NULL;
  IPersistFile* file = NULL;
  wchar_t target[MAX_PATH], directory[MAX_PATH];
  if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell))) ||
      FAILED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
      FAILED(file->Load(link, STGM_READ)) ||
      FAILED(shell->GetPath(target, MAX_PATH, NULL, SLGP_RAWPATH)) ||
      FAILED(shell->GetWorkingDirectory(directory, MAX_PATH)))
    return 1;
  PrintUtf8(target);
  fputs("\t", stdout);
  PrintUtf8(directory);
  puts("");
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 3) return 2;
  if (lstrcmpW(argv[1], L"programs") == 0) return Programs(argv[2]);
  if (lstrcmpW(argv[1], L"read") == 0) return Read(argv[2]);
  return 2;
}
