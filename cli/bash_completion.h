// The bash completion script for quillmar, written from the parser that the
// command table builds (the same one that prints --help), so that every
// subcommand and option completes as soon as the table has it.
#ifndef QLM_CLI_BASH_COMPLETION_H
#define QLM_CLI_BASH_COMPLETION_H

#include <string>

namespace CLI {
class App;
}

// The script: defines _quillmar and registers it for the command quillmar.
std::string BashCompletionScript(CLI::App& app);

#endif
