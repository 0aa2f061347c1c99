// ToolError: failures that name a file.
#include "cli/tool_error.h"

#include <errno.h>
#include <stdio.h>

#include "cli/platform/console.h"
#include <string.h>

#include "cli/terminal_text.h"

ToolError::ToolError(const std::string& file, const std::string& problem)
    : std::runtime_error(file + ": " + problem), file_(file), problem_(problem) {}

void ThrowErrno(const std::string& file, const std::string& what) {
  int code = errno;
  throw ToolError(file, what + ": " + strerror(code));
}

void Warn(const std::string& file, const std::string& problem) {
  fflush(stdout);  // keeps the warning after what was printed before it
  PrintError("quillmar: warning: %s: %s\n", TerminalText(file).c_str(),
             TerminalText(problem).c_str());
}
