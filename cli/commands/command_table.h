// The table of subcommands: it builds the command-line parser, and with it
// the help, and says which function runs each command.
#ifndef QLM_CLI_COMMAND_TABLE_H
#define QLM_CLI_COMMAND_TABLE_H

#include <stddef.h>

#include <string>

#include "cli/tool_options.h"

namespace CLI {
class App;
}

struct CommandEntry {
  const char* Name;
  const char* Summary;
  void (*AddOptions)(CLI::App& command, ToolOptions& options);
  void (*Run)(const ToolOptions& options);
};

extern const CommandEntry kCommands[];
extern const size_t kCommandCount;

// Builds the whole command line from the table: the subcommands with their
// options, --help, and --version (which also names the default stubs).
// Parsing sets chosen to the entry of the subcommand given.
void BuildCommandLine(CLI::App& app, ToolOptions& options, const CommandEntry*& chosen);

#endif
