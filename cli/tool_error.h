// ToolError: a failure of the tool that names the file it concerns. main
// prints it as "quillmar: <file>: <problem>" and exits with 1.
#ifndef QLM_CLI_TOOL_ERROR_H
#define QLM_CLI_TOOL_ERROR_H

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
 public:
  ToolError(const std::string& file, const std::string& problem);
  const std::string& File() const { return file_; }
  const std::string& Problem() const { return problem_; }

 private:
  std::string file_;
  std::string problem_;
};

// A bad command line (exit 2); the text is the whole problem.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& problem) : std::runtime_error(problem) {}
};

// Prints "quillmar: warning: <file>: <problem>" on stderr, control
// characters escaped; the run goes on.
void Warn(const std::string& file, const std::string& problem);

// Throws ToolError(file, "<what>: <strerror(errno)>").
[[noreturn]] void ThrowErrno(const std::string& file, const std::string& what);

#endif
