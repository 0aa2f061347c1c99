// Settings that pack accepts but a Windows system may not: each gets a
// warning on stderr, and the installer is still written.
#ifndef QLM_CLI_PACK_WARNINGS_H
#define QLM_CLI_PACK_WARNINGS_H

#include <stddef.h>

#include <string>

#include "archive/archive_writer.h"
#include "cli/tool_options.h"

class CodePage;

// Warns when the program to run, below a typical installation root (the
// install directory with its variables expanded as they typically are; in
// temporary mode a folder in the typical %TEMP%), has a path of
// kMaxPathUnits or more (Windows without long path support cannot start
// it; the installer writes longer paths wherever Windows allows them), when
// the program to run is no .exe, .com, .bat or .cmd, when the install directory holds a
// %VARIABLE% that Windows does not define by default (or only on some
// systems), when it is not absolute (its variables read as they typically
// are), and when temporary mode has no program to run. settings are those the
// installer carries (in codePage's form).
void WarnAboutPackSettings(const ToolOptions& options, const PackSettings& settings,
                           const CodePage& codePage);

#endif
