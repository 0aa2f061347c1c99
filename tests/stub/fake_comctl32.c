/* A stand-in comctl32.dll planted beside a program: when loaded it leaves the
   marker file "planted-dll-loaded" beside itself, so a test can tell that it
   was used. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH + 8];
    DWORD n = GetModuleFileNameA(instance, path, MAX_PATH);
    while (n > 0 && path[n - 1] != '\\') --n;
    if (n > 0) {
      lstrcpyA(path + n, "planted-dll-loaded");
      HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
      if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
  }
  return TRUE;
}

__declspec(dllexport) void WINAPI InitCommonControls(void) {}
