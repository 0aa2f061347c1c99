// AtomicOutputFile on Windows: a fresh file beside the output, moved over it
// on success and deleted otherwise (also on Ctrl+C).
#define _CRT_RAND_S  // rand_s, the system generator behind the C run-time
#include "cli/platform/atomic_output.h"

#include <windows.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "cli/platform/system_path.h"
#include "cli/tool_error.h"

namespace {

wchar_t g_pendingPath[32768];  // the one temporary file a signal handler removes

void RemovePendingAndDie(int signal) {
  if (g_pendingPath[0] != L'\0') DeleteFileW(g_pendingPath);
  _exit(128 + signal);
}

void SetPending(const SystemPath& path) {
  const size_t n = static_cast<size_t>(path.Length());
  if (n >= sizeof g_pendingPath / sizeof g_pendingPath[0]) return;
  memcpy(g_pendingPath, path.Units(), (n + 1) * sizeof(wchar_t));
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(const std::string& path) : path_(path), committed_(false) {
  signal(SIGINT, RemovePendingAndDie);
  signal(SIGTERM, RemovePendingAndDie);
  for (unsigned attempt = 0;; ++attempt) {
    unsigned int random = 0;
    rand_s(&random);
    std::string name = path + ".tmp-" + std::to_string(random);
    int fd = _wopen(SystemPath(name),
                    _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      temporaryPath_ = name;
      SetPending(SystemPath(name));
      file_ = ToolFile(fd, path);
      return;
    }
    if (errno != EEXIST || attempt > 100) ThrowErrno(path, "cannot create output");
  }
}

AtomicOutputFile::~AtomicOutputFile() {
  if (committed_) return;
  file_ = ToolFile();
  DeleteFileW(SystemPath(temporaryPath_));
  g_pendingPath[0] = '\0';
}

void AtomicOutputFile::Commit() {
  file_.Close();
  if (!MoveFileExW(SystemPath(temporaryPath_), SystemPath(path_),
                   MOVEFILE_REPLACE_EXISTING))
    throw ToolError(path_, "cannot rename output (error " + std::to_string(GetLastError()) + ")");
  committed_ = true;
  g_pendingPath[0] = '\0';
}
