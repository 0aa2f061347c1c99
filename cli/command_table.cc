// The subcommands and their options.
#include "cli/command_table.h"

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace {

void AddCodePage(CLI::App& command, ToolOptions& o) {
  command
      .add_option("--codepage", o.CodePageName,
                  "8-bit code page of the names in the installer (iconv name)")
      ->capture_default_str();
}

void AddQuiet(CLI::App& command, ToolOptions& o) {
  command.add_flag("-q,--quiet", o.Quiet, "No progress display");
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
  command.add_option("--stub", o.StubPath, "Stub executable (default: the i686 stub of the build)");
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
                   "Store the contents uncompressed (default: one LZMA stream, x86 filter when "
                   "the tree holds Windows executables)");
  command.add_option("--level", o.Level, "Compression level, 0 (fastest) to 9 (smallest)")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  AddCodePage(command, o);
  AddQuiet(command, o);
}

void AddListOptions(CLI::App& command, ToolOptions& o) {
  command.add_option("FILE", o.Input, "Installer")->required();
  command.add_flag("--json", o.Json, "Machine-readable output");
  AddCodePage(command, o);
}

void AddVerifyOptions(CLI::App& command, ToolOptions& o) {
  command.add_option("FILE", o.Input, "Installer")->required();
}

void AddExtractOptions(CLI::App& command, ToolOptions& o) {
  command.add_option("FILE", o.Input, "Installer")->required();
  command.add_option("-C,--directory", o.Output, "Directory to extract into (created if missing)")
      ->required();
  AddCodePage(command, o);
  AddQuiet(command, o);
}

}  // namespace

const CommandEntry kCommands[] = {
    {"pack", "Build an installer from a directory tree", AddPackOptions, RunPack},
    {"list", "Show an installer's settings and files", AddListOptions, RunList},
    {"verify", "Check an installer's digest and structure", AddVerifyOptions, RunVerify},
    {"extract", "Extract an installer's files (runs nothing)", AddExtractOptions, RunExtract},
};
const size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];
