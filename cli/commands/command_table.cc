// The subcommands and their options.
#include "cli/commands/command_table.h"

#include <CLI/CLI.hpp>

#include "cli/application_options.h"
#include "cli/commands/commands.h"
#include "cli/platform/stub_location.h"
#include "cli/tool_error.h"

namespace {

void AddQuiet(CLI::App& command, ToolOptions& o) {
  command.add_flag("-q,--quiet", o.Quiet, "No progress display");
}

// Refuses an empty value (which would read as the option not given).
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("must not be empty") : ""; }, "");

// list, verify and extract: installers with UTF-8 names say so; the others
// hold names in the code page of the machine that installs them.
void AddCodePage(CLI::App& command, ToolOptions& o) {
  command
      .add_option("--codepage", o.CodePageName,
                  "Code page of the names in an installer without UTF-8 names (iconv name; "
                  "default: WINDOWS-1252)")
      ->type_name("NAME")
      ->check(kNotEmpty);
}

// What the installer looks like: its icon, version information and title.
void AddBrandingOptions(CLI::App& command, ToolOptions& o) {
  command
      .add_option("--icon", o.IconPath,
                  "The installer's icon: every image of a .ico file (up to 256x256, PNG images "
                  "included)")
      ->type_name("FILE.ico")
      ->check(kNotEmpty);
  command
      .add_option("--title", o.Title,
                  "Caption of the installer's windows and message boxes (default: Quillmar "
                  "Setup)")
      ->type_name("TEXT")
      ->check(kNotEmpty);
  command.add_option("--product-version", o.ProductVersion,
                     "Version information: file and product version X.Y.Z[.W]")
      ->type_name("X.Y.Z[.W]");
  command.add_option("--company", o.Company, "Version information: company name");
  command.add_option("--description", o.Description,
                     "Version information: file description (default: <product name> Setup)");
  command.add_option("--copyright", o.Copyright, "Version information: legal copyright");
  command.add_option("--product-name", o.VersionProductName,
                     "Version information: product name (default: --name)");
}

// The uninstaller, its registration and the shortcuts (normal mode).
void AddApplicationOptions(CLI::App& command, ToolOptions& o) {
  command.add_flag(std::string("--uninstaller{") + kDefaultUninstallerName + "}", o.Uninstaller,
                   "After a normal-mode install, write an uninstaller (--uninstaller=NAME, default " +
                       std::string(kDefaultUninstallerName) +
                       ") into the install directory and register the product under "
                       "Add/Remove Programs");
  command.add_option("--product-id", o.ProductId,
                     "The product's registry key name (default: the product name); needs "
                     "--uninstaller")
      ->type_name("ID");
  command.add_option("--shortcut", o.Shortcuts,
                     "A Start-menu shortcut NAME (a path below Programs) to the packed file PATH; "
                     "repeatable; needs --uninstaller")
      ->type_name("NAME=PATH")
      ->allow_extra_args(false);
}

// How the program to run starts; each needs --run (checked by pack, which
// says why).
void AddRunOptions(CLI::App& command, ToolOptions& o) {
  command
      .add_option("--run-args", o.RunArguments,
                  "Arguments the program is started with, as one command-line text passed as "
                  "given (write --run-args=TEXT when TEXT starts with '-')")
      ->type_name("TEXT")
      ->check(kNotEmpty);
  command
      .add_option("--run-dir", o.RunDirectory,
                  "The program's working directory: root (the extraction root, the default) or "
                  "caller (the directory the installer was started in)")
      ->check(CLI::IsMember({"root", "caller"}));
  command.add_flag("--run-when-silent", o.RunWhenSilent,
                   "Start the program after a silent (/S) install too (normal mode; a "
                   "temporary-mode installer always runs it)");
}

void AddPackOptions(CLI::App& command, ToolOptions& o) {
  command.add_option("SRC_DIR", o.Input, "Directory tree to pack")->required();
  command.add_option("-o,--output", o.Output, "Installer to write")->required();
  command.add_option("--name", o.ProductName, "Product name (default: the directory's name)");
  command.add_option("--install-dir", o.InstallDir,
                     "Proposed install directory (default: C:\\Program Files\\<name>)");
  command.add_flag("--temporary", o.Temporary,
                   "Temporary mode: extract to a fresh temporary directory, run, then clean up");
  command.add_option("--run", o.ProgramToRun,
                     "Program to run after extraction ('/'-separated path in the tree)");
  AddRunOptions(command, o);
  CLI::Option* stub =
      command.add_option("--stub", o.StubPath,
                         "Stub executable (default: the installed stub for --arch, else the build's)");
  std::vector<std::string> arches(kStubArchitectures,
                                  kStubArchitectures + kStubArchitectureCount);
  command.add_option("--arch", o.Arch, "Windows architecture of the default stub")
      ->check(CLI::IsMember(arches))
      ->capture_default_str()
      ->excludes(stub);
  command
      .add_option("--elevation", o.Elevation,
                  "Execution level in the manifest: user (asInvoker), admin "
                  "(requireAdministrator), or auto: admin when the install directory lies under "
                  "the Windows or a Program Files folder (never in temporary mode)")
      ->check(CLI::IsMember({"user", "admin", "auto"}))
      ->capture_default_str();
  command
      .add_option("--reproducible", o.Seed,
                  "Byte-identical output: mask and key derived from SEED, times from the files' "
                  "modification times (SOURCE_DATE_EPOCH alone also turns this on and clamps them)")
      ->type_name("SEED");
  command.add_flag("--follow-symlinks", o.FollowSymlinks, "Pack the targets of symbolic links");
  command.add_flag("--store", o.Store,
                   "Store the contents uncompressed (default: LZMA in solid blocks by kind: "
                   "executables with a branch filter, other files by extension, data that does "
                   "not compress stored)");
  command.add_option("--level", o.Level, "Compression level, 0 (fastest) to 9 (smallest)")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  command
      .add_option("--threads", o.Threads,
                  "Threads coding blocks (default: one per processor); the installer is the "
                  "same whatever the number")
      ->check(CLI::Range(1, 1024));
  command
      .add_option("--exclude", o.Excludes,
                  "Leave out what matches GLOB (repeatable): a pattern without '/' matches a "
                  "name at any depth, one with '/' the path from the root; * ? [...] within a "
                  "name, ** across directories")
      ->type_name("GLOB")
      ->allow_extra_args(false);
  AddBrandingOptions(command, o);
  AddApplicationOptions(command, o);
  command
      .add_option("--codepage", o.CodePageName,
                  "Store names in this 8-bit code page (iconv name), for Windows systems whose "
                  "ANSI code page it is (default: UTF-8, which every Windows reads; UTF-8 and "
                  "CP65001 also name it)")
      ->type_name("NAME")
      ->check(kNotEmpty);
  command.add_flag("-q,--quiet", o.Quiet, "No progress display and no summary line");
}

void AddListOptions(CLI::App& command, ToolOptions& o) {
  command.add_option("FILE", o.Input, "Installer")->required();
  command.add_flag("--json", o.Json, "Machine-readable output");
  AddCodePage(command, o);
}

void AddVerifyOptions(CLI::App& command, ToolOptions& o) {
  command.add_option("FILE", o.Input, "Installer")->required();
  AddCodePage(command, o);
}

void AddExtractOptions(CLI::App& command, ToolOptions& o) {
  command.add_option("FILE", o.Input, "Installer")->required();
  command.add_option("-C,--directory", o.Output, "Directory to extract into (created if missing)")
      ->required();
  AddCodePage(command, o);
  AddQuiet(command, o);
}

}  // namespace

std::string ReadingCodePage(const ToolOptions& options) {
  return options.CodePageName.empty() ? "WINDOWS-1252" : options.CodePageName;
}

const CommandEntry kCommands[] = {
    {"pack", "Build an installer from a directory tree", AddPackOptions, RunPack},
    {"list", "Show an installer's settings and files", AddListOptions, RunList},
    {"verify", "Check an installer's digest and structure", AddVerifyOptions, RunVerify},
    {"extract", "Extract an installer's files (runs nothing)", AddExtractOptions, RunExtract},
};
const size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

namespace {

// "quillmar <version>", then the stub pack would take for each --arch.
std::string VersionText() {
  std::string text = "quillmar " QLM_VERSION;
  for (size_t i = 0; i < kStubArchitectureCount; ++i) {
    std::string arch = kStubArchitectures[i];
    text += "\nstub for --arch " + arch + (i == 0 ? " (the default): " : ": ");
    try {
      std::string found = FindDefaultStub(arch);
      if (found.empty()) {
        std::vector<std::string> looked = DefaultStubCandidates(arch);
        found = "none (looked for " + looked[0] + " and " + looked[1] + ")";
      }
      text += found;
    } catch (const ToolError& e) {
      text += e.File() + ": " + e.Problem();
    }
  }
  return text;
}

}  // namespace

void BuildCommandLine(CLI::App& app, ToolOptions& options, const CommandEntry*& chosen) {
  app.name("quillmar");
  app.description("Builds self-extracting Windows installers and inspects them.");
  app.set_version_flag("--version", VersionText, "Show the version and the default stubs, then exit");
  app.require_subcommand(1);
  for (size_t i = 0; i < kCommandCount; ++i) {
    const CommandEntry& entry = kCommands[i];
    CLI::App* command = app.add_subcommand(entry.Name, entry.Summary);
    entry.AddOptions(*command, options);
    command->callback([&chosen, &entry] { chosen = &entry; });
  }
}
