// Warnings about settings a Windows system may refuse.
#include "cli/pack_warnings.h"

#include <set>

#include "cli/platform/code_page.h"
#include "cli/source_tree.h"
#include "cli/tool_error.h"
#include "cli/windows_name.h"
#include "cli/windows_variables.h"

namespace {

// The longest path the installer creates below its directory (code page
// bytes, one per character in the single-byte pages), and that path as the
// source tree spells it.
size_t LongestStoredPath(const SourceTree& tree, const CodePage& codePage, std::string& shown) {
  size_t longest = 0;
  const std::vector<std::string>& directories = tree.StoredDirectories();
  for (const std::string& stored : directories) {
    if (stored.size() <= longest) continue;
    longest = stored.size();
    shown = codePage.Decode(stored);
    for (char& c : shown)
      if (c == '\\') c = '/';
  }
  for (const SourceFile& file : tree.Files()) {
    const std::string& dir = directories[file.Entry.DirIndex];
    size_t length = (dir.empty() ? 0 : dir.size() + 1) + file.StoredName.size();
    if (length <= longest) continue;
    longest = length;
    shown = file.RelativePath;
  }
  return longest;
}

void WarnAboutPathLength(const std::string& storedInstallDir, const SourceTree& tree,
                         const CodePage& codePage) {
  std::string shown;
  size_t longest = LongestStoredPath(tree, codePage, shown);
  if (longest == 0) return;
  size_t base = storedInstallDir.size();
  while (base > 0 && (storedInstallDir[base - 1] == '\\' || storedInstallDir[base - 1] == '/'))
    --base;
  size_t total = base + 1 + longest;
  if (total < kWindowsPathWarning) return;
  Warn(shown, "with the install directory '" + codePage.Decode(storedInstallDir) + "' this path is " +
                  std::to_string(total) + " characters long; Windows refuses paths of " +
                  std::to_string(kWindowsPathWarning) + " or more");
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
                           const SourceTree& tree, const CodePage& codePage) {
  WarnAboutPathLength(settings.DefaultInstallDir, tree, codePage);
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
