// quillmar: builds self-extracting installers and inspects them. The one
// place where errors become messages and exit codes: 0 success, 1 bad input
// (malformed installer, refused tree, I/O error), 2 usage error.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <new>

#include "cli/commands/command_table.h"
#include "cli/platform/console.h"
#include "cli/terminal_text.h"
#include "cli/tool_error.h"
#include "support/kv_exception.h"

namespace {

// Names in messages come from archives and command lines: control characters
// are escaped before they reach the terminal.
int Fail(const std::string& subject, const std::string& problem, int code) {
  fflush(stdout);
  if (subject.empty())
    PrintError("quillmar: %s\n", TerminalText(problem).c_str());
  else
    PrintError("quillmar: %s: %s\n", TerminalText(subject).c_str(),
               TerminalText(problem).c_str());
  return code;
}

std::string UsageMessage(const CLI::App*, const CLI::Error& e) {
  return std::string("quillmar: ") + e.what() + "\nRun 'quillmar --help' for usage.\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app;
  ToolOptions options;
  const CommandEntry* chosen = nullptr;
  BuildCommandLine(app, options, chosen);
  app.failure_message(UsageMessage);
  // Arguments in UTF-8, whatever the system passed them in.
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    chosen->Run(options);
    if (fflush(stdout) != 0) return Fail("stdout", "write error", 1);
    return 0;
  } catch (const ToolError& e) {
    return Fail(e.File(), e.Problem(), 1);
  } catch (const UsageError& e) {
    return Fail("", e.what(), 2);
  } catch (const KV_Exception& e) {
    const char* text = e.MessageText();
    return Fail(options.Input, text != nullptr ? text : "error code " + std::to_string(e.Code()),
                1);
  } catch (const std::bad_alloc&) {
    return Fail(options.Input, "out of memory", 1);
  } catch (const std::exception& e) {
    return Fail(options.Input, e.what(), 1);
  }
}
