// Settings that pack accepts but a Windows system may not: each gets a
// warning on stderr, and the installer is still written.
#ifndef QLM_CLI_PACK_WARNINGS_H
#define QLM_CLI_PACK_WARNINGS_H

#include <stddef.h>

#include <string>

#include "archive/archive_writer.h"
#include "cli/tool_options.h"

class CodePage;
class SourceTree;

// The length from which Windows refuses a path (MAX_PATH less the room
// CreateDirectory keeps for an 8.3 name).
const size_t kWindowsPathWarning = 248;

// Warns when the install directory plus the longest stored path reaches
// kWindowsPathWarning characters (naming that path), when the program to run
// is no .exe, .com, .bat or .cmd, when the install directory holds a
// %VARIABLE% that Windows does not define by default (or only on some
// systems), when it is not absolute (its variables read as they typically
// are), and when temporary mode has no program to run. settings are those the
// installer carries (code page bytes).
void WarnAboutPackSettings(const ToolOptions& options, const PackSettings& settings,
                           const SourceTree& tree, const CodePage& codePage);

#endif
