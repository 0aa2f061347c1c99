// AtomicOutputFile on POSIX: mkostemp beside the output, rename on success,
// removal otherwise (also from the handler of a terminating signal).
#include "cli/platform/atomic_output.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "cli/tool_error.h"

namespace {

// The one temporary file a signal handler must remove (the tool writes one
// output at a time). A fixed buffer, because the handler may not allocate.
char g_pendingPath[4096];

void RemovePendingAndDie(int signal) {
  if (g_pendingPath[0] != '\0') unlink(g_pendingPath);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void InstallHandlers() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = RemovePendingAndDie;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void SetPending(const std::string& path) {
  if (path.size() >= sizeof g_pendingPath) return;
  memcpy(g_pendingPath, path.c_str(), path.size() + 1);
}

std::string Directory(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(const std::string& path) : path_(path), committed_(false) {
  std::string pattern = Directory(path) + "/." + BaseName(path) + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  InstallHandlers();
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) ThrowErrno(path, "cannot create output");
  temporaryPath_ = name.data();
  SetPending(temporaryPath_);
  file_ = ToolFile(fd, path);
}

AtomicOutputFile::~AtomicOutputFile() {
  if (committed_) return;
  file_ = ToolFile();
  unlink(temporaryPath_.c_str());
  g_pendingPath[0] = '\0';
}

void AtomicOutputFile::Commit() {
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(file_.Fd(), 0777 & ~mask) != 0) ThrowErrno(path_, "cannot set mode");
  file_.Close();
  if (rename(temporaryPath_.c_str(), path_.c_str()) != 0) ThrowErrno(path_, "cannot rename output");
  committed_ = true;
  g_pendingPath[0] = '\0';
}
