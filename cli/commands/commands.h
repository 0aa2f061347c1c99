// The tool's subcommands. Each takes the parsed options and throws ToolError
// (exit 1) or UsageError (exit 2) on failure.
#ifndef QLM_CLI_COMMANDS_H
#define QLM_CLI_COMMANDS_H

#include <string>

#include "cli/tool_options.h"

// The code page list, verify and extract read a legacy installer's names
// in: --codepage, else Windows-1252.
std::string ReadingCodePage(const ToolOptions& options);

void RunPack(const ToolOptions& options);
void RunList(const ToolOptions& options);
void RunVerify(const ToolOptions& options);
void RunExtract(const ToolOptions& options);

#endif
