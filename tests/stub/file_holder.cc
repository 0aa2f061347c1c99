// qlm_file_holder PATH RELEASE: plays another program that has a file open.
// Opens PATH (a Windows path) with no sharing, writes "held" or "failed"
// and a line end to standard output, then keeps the file open until a file
// RELEASE exists, and ends (exit value 0; 1 when PATH could not be opened).
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  puts(file == INVALID_HANDLE_VALUE ? "failed" : "held");
  fflush(stdout);
  if (file == INVALID_HANDLE_VALUE) return 1;
  // The test's own signal, a file it creates: polled, as the holder has
  // nothing else to wait on.
  while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  CloseHandle(file);
  return 0;
}
