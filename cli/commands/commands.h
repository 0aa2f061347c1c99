// The tool's subcommands. Each takes the parsed options and throws ToolError
// (exit 1) or UsageError (exit 2) on failure.
#ifndef QLM_CLI_COMMANDS_H
#define QLM_CLI_COMMANDS_H

#include "cli/tool_options.h"

void RunPack(const ToolOptions& options);
void RunList(const ToolOptions& options);
void RunVerify(const ToolOptions& options);
void RunExtract(const ToolOptions& options);

#endif
