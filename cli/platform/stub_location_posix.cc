// The tool's own path on Linux, from /proc/self/exe (symbolic links resolved,
// so a link in a bin folder elsewhere still finds the installed stubs).
#include <limits.h>
#include <unistd.h>

#include "cli/platform/stub_location.h"
#include "cli/tool_error.h"

std::string OwnExecutablePath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) ThrowErrno("/proc/self/exe", "cannot locate the tool");
  return std::string(self, static_cast<size_t>(n));
}
