// pack's options for how the installer starts its program (--run-args,
// --run-dir, --run-when-silent): checked before any work, and turned into
// the records of the settings area.
#ifndef QLM_CLI_RUN_OPTIONS_H
#define QLM_CLI_RUN_OPTIONS_H

#include <vector>

#include "archive/archive_writer.h"
#include "cli/tool_options.h"

// Throws UsageError for a combination that makes no sense: a run option
// without --run, --run-when-silent in temporary mode (whose program always
// runs), arguments that are not UTF-8 text, hold a control character, or
// are longer than a Windows command line can be.
void CheckRunOptions(const ToolOptions& options);

// The records for the options given (none without --run): the arguments
// when given, the working directory always (the extraction root unless
// --run-dir caller), and RunWhenSilent when asked for.
std::vector<OptionRecord> RunOptionRecords(const ToolOptions& options);

#endif
