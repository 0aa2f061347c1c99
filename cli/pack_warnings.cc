// Warnings about settings a Windows system may refuse.
#include "cli/pack_warnings.h"

#include <set>

#include "cli/platform/code_page.h"
#include "cli/tool_error.h"
#include "cli/windows_name.h"
#include "cli/windows_variables.h"
#include "pe/utf16.h"

namespace {

// The stub's temporary folder: a name of about a dozen characters in %TEMP%.
const char kTypicalTemporaryRoot[] = "%TEMP%\\qlm0123456789";

size_t Utf16Length(const std::string& utf8) {
  std::u16string units;
  return Utf8ToUtf16(utf8, units) ? units.size() : utf8.size();
}

// Old Windows, and new Windows without long paths turned on, start no program
// whose path reaches MAX_PATH; everything else the installer writes goes
// through paths of any length.
void WarnAboutProgramPath(const ToolOptions& options, const PackSettings& settings,
                          const CodePage& codePage) {
  if (settings.ProgramToRun.empty()) return;
  const std::string given = options.Temporary ? std::string(kTypicalTemporaryRoot)
                                              : codePage.Decode(settings.DefaultInstallDir);
  std::string root = ExpandTypically(given);
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  const size_t total =
      Utf16Length(root) + 1 + Utf16Length(codePage.Decode(settings.ProgramToRun));
  if (total < kMaxPathUnits) return;
  Warn(options.ProgramToRun,
       "in '" + root + "' the program to run has a path of " + std::to_string(total) +
           " characters; Windows cannot start a program from a path of " +
           std::to_string(kMaxPathUnits) +
           " characters or more unless long paths are enabled (Windows 10 and later)");
}

// The stub expands %VARIABLES% in the install directory. A variable Windows
// does not define (or defines only on some systems) may stay unexpanded.
void WarnAboutVariables(const std::string& installDir) {
  std::set<std::string> warned;
  for (const std::string& name : VariablesIn(installDir)) {
    const WindowsVariable* v = FindWindowsVariable(name);
    if (!warned.insert(v ? v->Name : name).second || (v && !v->Only)) continue;
    Warn("--install-dir",
         "%" + name + "% " +
             (v ? std::string("is defined only on ") + v->Only
                : std::string("is not among the variables Windows defines by default")) +
             "; where it is not set the installer cannot expand it");
  }
}

// Absolute once the variables Windows defines are expanded as they
// typically are; one it does not know, at the start, is given the benefit of
// the doubt.
bool IsAbsoluteInstallDir(const std::string& path) {
  const std::string expanded = ExpandTypically(path);
  const bool unknownFirst =
      expanded.size() > 2 && expanded[0] == '%' && expanded.find('%', 2) != std::string::npos;
  return unknownFirst || IsAbsoluteWindowsPath(expanded);
}

}  // namespace

void WarnAboutPackSettings(const ToolOptions& options, const PackSettings& settings,
                           const CodePage& codePage) {
  WarnAboutProgramPath(options, settings, codePage);
  // The stored program, spelled as the tree holds it ("./a.exe/" is a.exe).
  if (!settings.ProgramToRun.empty() && !IsLaunchableName(settings.ProgramToRun))
    Warn(options.ProgramToRun,
         "the program to run is no .exe, .com, .bat or .cmd; Windows may not start it");
  WarnAboutVariables(options.InstallDir);
  if (!options.InstallDir.empty() && !IsAbsoluteInstallDir(options.InstallDir))
    Warn("--install-dir", "'" + options.InstallDir +
                              "' is not an absolute Windows path (such as C:\\Apps)");
  if (options.Temporary && options.ProgramToRun.empty())
    Warn("--temporary", "no --run program: the files are extracted and removed again at once");
}
