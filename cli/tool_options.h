// ToolOptions: everything the command line can set, filled by the command
// table's parsers and read by the commands.
#ifndef QLM_CLI_TOOL_OPTIONS_H
#define QLM_CLI_TOOL_OPTIONS_H

#include <string>
#include <vector>

struct ToolOptions {
  std::string Input;   // pack: the source tree; list, verify, extract: the installer
  std::string Output;  // pack: -o; extract: -C
  std::string ProductName;
  std::string InstallDir;
  std::string ProgramToRun;  // '/' between components
  std::string RunArguments;  // pack --run-args, UTF-8 as given
  std::string RunDirectory;  // pack --run-dir: root, caller, or "" (not given: root)
  std::string StubPath;
  std::string Arch = "x86";  // pack: which default stub, when no --stub
  std::string Seed;
  // --codepage; empty when not given: pack then writes UTF-8 names, the
  // others read a legacy installer's names as Windows-1252.
  std::string CodePageName;
  std::string Elevation = "auto";  // pack: user, admin or auto
  // pack's branding, UTF-8 as given; empty when not given.
  std::string IconPath;
  std::string Title;
  std::string ProductVersion;
  std::string Company;
  std::string Description;
  std::string Copyright;
  std::string VersionProductName;  // --product-name
  // pack's application install: --uninstaller[=NAME], --product-id, --shortcut.
  std::string Uninstaller;
  std::string ProductId;
  std::vector<std::string> Shortcuts;
  bool Temporary = false;
  bool RunWhenSilent = false;  // pack --run-when-silent
  bool FollowSymlinks = false;
  bool Quiet = false;
  bool Json = false;
  bool Store = false;  // pack: contents stored, not compressed
  int Level = 9;       // pack: compression level 0 to 9
  unsigned Threads = 0;  // pack: threads coding blocks; 0: one per processor
  std::vector<std::string> Excludes;  // pack: --exclude patterns
};

#endif
