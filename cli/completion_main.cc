// quillmar-completion FILE: writes quillmar's bash completion script to FILE.
// The build runs it, so the installed script always matches the table.
#include <stdio.h>

#include <CLI/CLI.hpp>

#include "cli/bash_completion.h"
#include "cli/commands/command_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: quillmar-completion FILE\n");
    return 2;
  }
  CLI::App app;
  ToolOptions options;
  const CommandEntry* chosen = nullptr;
  BuildCommandLine(app, options, chosen);
  std::string script = BashCompletionScript(app);
  FILE* out = fopen(argv[1], "w");
  if (out == nullptr || fputs(script.c_str(), out) < 0 || fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
