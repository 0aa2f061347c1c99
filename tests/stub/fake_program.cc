// qlm_fake_program: plays the program that an installer runs. Its
// arguments are what is tested, so its instructions come from the
// environment (which it inherits from the installer):
//   QLM_FAKE_LOG     Windows path of a log to append to: its command line,
//                    current directory, own path (these three in UTF-8, as
//                    the wide calls give them), each argument as
//                    CommandLineToArgvW reads the command line ("arg=",
//                    the program's name first) and what it did
//   QLM_FAKE_HOLD    "NAME,MS": start a second process that opens NAME (next
//                    to this program) with no sharing and holds it MS ms;
//                    this program returns once the file is held
//   QLM_FAKE_DELETE  NAME: delete that file next to this program
//   QLM_FAKE_LEAVE   NAME: create that extra file next to this program
//   QLM_FAKE_EXIT    N: end with exit value N (else 0)
// The second process is this program again: "hold PATH MS".
#include <windows.h>

#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kHoldEvent[] = "QlmFakeProgramHolding";

void Log(const char* format, const char* text) {
  char path[MAX_PATH * 2];
  if (!GetEnvironmentVariableA("QLM_FAKE_LOG", path, sizeof path)) return;
  FILE* log = fopen(path, "ab");
  if (!log) return;
  fprintf(log, format, text);
  fputc('\n', log);
  fclose(log);
}

// The directory of this program, with a trailing backslash.
void OwnDirectory(char* out, DWORD size) {
  DWORD n = GetModuleFileNameA(NULL, out, size);
  while (n > 0 && out[n - 1] != '\\') --n;
  out[n] = 0;
}

bool Setting(const char* name, char* value, DWORD size) {
  DWORD n = GetEnvironmentVariableA(name, value, size);
  return n > 0 && n < size;
}

void Hold(const char* path, const char* ms) {
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, kHoldEvent);
  if (ready) SetEvent(ready);
  if (file == INVALID_HANDLE_VALUE) {
    Log("hold failed %s", path);
    return;
  }
  Sleep(static_cast<DWORD>(atoi(ms)));
  Log("released %s", path);
  CloseHandle(file);
}

void StartHolder(const char* directory, const char* setting) {
  char name[MAX_PATH];
  lstrcpynA(name, setting, sizeof name);
  char* comma = strchr(name, ',');
  if (!comma) return;
  *comma = 0;
  char self[MAX_PATH * 2], command[MAX_PATH * 6];
  GetModuleFileNameA(NULL, self, sizeof self);
  _snprintf(command, sizeof command, "\"%s\" hold \"%s%s\" %s", self, directory, name, comma + 1);
  command[sizeof command - 1] = 0;
  HANDLE ready = CreateEventA(NULL, TRUE, FALSE, kHoldEvent);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    Log("holder not started %s", name);
    return;
  }
  WaitForSingleObject(ready, 30000);
  Log("holding %s", name);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// The UTF-8 form of a wide text (at most 4 KiB of it).
const char* Utf8(const wchar_t* text) {
  static char out[4096 * 3];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, NULL, NULL);
  if (n == 0) out[0] = 0;
  return out;
}

int RunAsProgram() {
  char directory[MAX_PATH * 2], value[MAX_PATH], path[MAX_PATH * 3];
  wchar_t wide[4096];
  Log("cmdline=%s", Utf8(GetCommandLineW()));
  DWORD n = GetCurrentDirectoryW(4096, wide);
  Log("cwd=%s", Utf8(n && n < 4096 ? wide : L""));
  n = GetModuleFileNameW(NULL, wide, 4096);
  Log("self=%s", Utf8(n && n < 4096 ? wide : L""));
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; args && i < count; ++i) Log("arg=%s", Utf8(args[i]));
  if (args) LocalFree(args);
  OwnDirectory(directory, sizeof directory);
  if (Setting("QLM_FAKE_DELETE", value, sizeof value)) {
    _snprintf(path, sizeof path, "%s%s", directory, value);
    path[sizeof path - 1] = 0;
    Log(DeleteFileA(path) ? "deleted %s" : "delete failed %s", value);
  }
  if (Setting("QLM_FAKE_LEAVE", value, sizeof value)) {
    _snprintf(path, sizeof path, "%s%s", directory, value);
    path[sizeof path - 1] = 0;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    Log(file != INVALID_HANDLE_VALUE ? "left %s" : "leave failed %s", value);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  if (Setting("QLM_FAKE_HOLD", value, sizeof value)) StartHolder(directory, value);
  Log("exit%s", "");
  return Setting("QLM_FAKE_EXIT", value, sizeof value) ? atoi(value) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "hold") == 0) {
    Hold(argv[2], argv[3]);
    return 0;
  }
  return RunAsProgram();
}
