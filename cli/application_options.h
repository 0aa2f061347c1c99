// pack's options for an application install (--uninstaller, --product-id,
// --shortcut NAME=PATH): checked before any work, and turned into the
// records of the settings area (archive/install_options.h) with the
// version and publisher that branding gives.
#ifndef QLM_CLI_APPLICATION_OPTIONS_H
#define QLM_CLI_APPLICATION_OPTIONS_H

#include <string>
#include <vector>

#include "archive/archive_writer.h"

class SourceTree;

// The options as given on the command line, UTF-8.
struct ApplicationChoices {
  std::string Uninstaller;             // --uninstaller NAME; empty: none
  std::string ProductId;               // --product-id; empty: the product name
  std::vector<std::string> Shortcuts;  // --shortcut NAME=PATH, in order
};

// The uninstaller's name when --uninstaller is given without one.
extern const char kDefaultUninstallerName[];

// Throws UsageError for what makes no sense: --product-id or --shortcut
// without --uninstaller (nothing would remove what they make), an
// uninstaller in temporary mode, an uninstaller name that is not one
// component under the name rule or does not end in ".exe", a product id
// that is not UTF-8 text, holds a control character or '\', or is longer
// than a registry key name (255 characters), a shortcut without '=' or
// with a name or path that is not a relative path under the name rule, and
// two shortcuts of one name (as Windows compares names).
void CheckApplicationChoices(const ApplicationChoices& choices, bool temporary);

// What the records say beyond the choices.
struct ApplicationFacts {
  std::string ProductName;     // the product id's default
  std::string ProductVersion;  // --product-version; empty: none
  std::string Publisher;       // --company; empty: none
  bool MachineScope = false;   // the installer asks for an administrator
};

// The records for checked choices (none without an uninstaller): the
// uninstaller, the product id, the version and publisher when given, the
// scope, and each shortcut with its target as the tree's relative path
// ('\' between components). Throws ToolError naming the path of a shortcut
// whose target is not a file of the tree, and naming the uninstaller when
// the tree's root holds a file or directory of its name.
std::vector<OptionRecord> ApplicationRecords(const ApplicationChoices& choices,
                                             const ApplicationFacts& facts,
                                             const SourceTree& tree);

#endif
