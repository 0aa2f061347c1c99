// pack's application options, checked and written as settings records.
#include "cli/application_options.h"

#include <set>

#include "archive/install_options.h"
#include "archive/name_rule.h"
#include "cli/source_tree.h"
#include "cli/tool_error.h"
#include "cli/windows_name.h"
#include "pe/utf16.h"
#include "support/kv_wide_string.h"

const char kDefaultUninstallerName[] = "uninstall.exe";

namespace {

// The longest registry key name Windows takes, in UTF-16 units.
const size_t kMaxKeyNameUnits = 255;

std::u16string Units(const std::string& option, const std::string& text) {
  std::u16string units;
  if (!Utf8ToUtf16(text, units)) throw UsageError(option + " is not valid UTF-8 text");
  return units;
}

// Null when text passes the name rule as kind.
const char* RuleProblem(const std::string& text, NameKind kind) {
  KV_WideString form;
  return JudgeStoredName(Utf8Names(), text.data(), static_cast<int32_t>(text.size()), kind, form);
}

void CheckUninstallerName(const std::string& name) {
  Units("--uninstaller", name);
  if (const char* problem = RuleProblem(name, kNameComponent))
    throw UsageError("--uninstaller '" + name + "' is not a file name: " + problem);
  std::string extension = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension != ".exe")
    throw UsageError("--uninstaller '" + name + "' must end in .exe");
}

// what: the option the id comes from.
void CheckProductId(const std::string& id, const std::string& what) {
  const std::u16string units = Units(what, id);
  if (units.empty()) throw UsageError(what + " must not be empty");
  for (char16_t unit : units)
    if (unit < 0x20 || unit == 0x7F || unit == u'\\')
      throw UsageError(what + " must not hold control characters or '\\'");
  if (units.size() > kMaxKeyNameUnits)
    throw UsageError(what + " is longer than a registry key name can be (255 characters)");
}

// NAME=PATH split at the first '='; the name as NTFS compares it goes to names.
void CheckShortcut(const std::string& shortcut, std::set<std::u16string>& names) {
  const size_t split = shortcut.find('=');
  if (split == std::string::npos)
    throw UsageError("--shortcut '" + shortcut + "' must be NAME=PATH");
  const std::string name = shortcut.substr(0, split), path = shortcut.substr(split + 1);
  Units("--shortcut", shortcut);
  if (const char* problem = RuleProblem(name, kNamePath))
    throw UsageError("--shortcut name '" + name + "' is not a relative path: " + problem);
  if (const char* problem = RuleProblem(path, kNamePath))
    throw UsageError("--shortcut path '" + path + "' is not a relative path: " + problem);
  std::u16string key = UpcaseName(Units("--shortcut", name));
  for (char16_t& unit : key)
    if (unit == u'/') unit = u'\\';
  if (!names.insert(key).second)
    throw UsageError("--shortcut name '" + name + "' is given twice");
}

std::string WithBackslashes(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The tree's file at path (either separator), as the record stores it.
std::string TargetIn(const SourceTree& tree, const std::string& path) {
  std::string wanted = path;
  for (char& c : wanted)
    if (c == '\\') c = '/';
  for (const SourceFile& file : tree.Files())
    if (file.RelativePath == wanted) return WithBackslashes(wanted);
  throw ToolError(path, "shortcut target is not a file in the source tree");
}

// The uninstaller is written into the root: nothing of the tree may lie there.
void CheckUninstallerIsFree(const SourceTree& tree, const std::string& name) {
  const std::u16string key = UpcaseName(Units("--uninstaller", name));
  for (const SourceFile& file : tree.Files()) {
    const std::string first = file.RelativePath.substr(0, file.RelativePath.find('/'));
    std::u16string units;
    if (Utf8ToUtf16(first, units) && UpcaseName(units) == key)
      throw ToolError(name, "the uninstaller's name is taken by '" + first +
                                "' in the source tree's root");
  }
  for (const std::string& dir : tree.StoredDirectories()) {
    std::u16string units;
    if (dir.find('\\') == std::string::npos && Utf8ToUtf16(dir, units) && UpcaseName(units) == key)
      throw ToolError(name, "the uninstaller's name is taken by '" + dir +
                                "' in the source tree's root");
  }
}

}  // namespace

void CheckApplicationChoices(const ApplicationChoices& choices, bool temporary) {
  const bool uninstaller = !choices.Uninstaller.empty();
  if (!uninstaller && !choices.ProductId.empty())
    throw UsageError("--product-id needs --uninstaller");
  if (!uninstaller && !choices.Shortcuts.empty())
    throw UsageError("--shortcut needs --uninstaller, which removes the shortcuts again");
  if (uninstaller && temporary)
    throw UsageError("--uninstaller is for normal mode: a temporary-mode installer removes "
                     "everything itself");
  if (!uninstaller) return;
  CheckUninstallerName(choices.Uninstaller);
  if (!choices.ProductId.empty()) CheckProductId(choices.ProductId, "--product-id");
  std::set<std::u16string> names;
  for (const std::string& shortcut : choices.Shortcuts) CheckShortcut(shortcut, names);
}

std::vector<OptionRecord> ApplicationRecords(const ApplicationChoices& choices,
                                             const ApplicationFacts& facts,
                                             const SourceTree& tree) {
  std::vector<OptionRecord> records;
  if (choices.Uninstaller.empty()) return records;
  CheckUninstallerIsFree(tree, choices.Uninstaller);
  const std::string id = choices.ProductId.empty() ? facts.ProductName : choices.ProductId;
  CheckProductId(id, choices.ProductId.empty() ? "the product name, as product id (give --product-id)"
                                               : "--product-id");
  records.push_back(OptionRecord{kOptionUninstaller, choices.Uninstaller});
  records.push_back(OptionRecord{kOptionProductId, id});
  if (!facts.ProductVersion.empty())
    records.push_back(OptionRecord{kOptionProductVersion, facts.ProductVersion});
  if (!facts.Publisher.empty()) records.push_back(OptionRecord{kOptionPublisher, facts.Publisher});
  for (const std::string& shortcut : choices.Shortcuts) {
    const size_t split = shortcut.find('=');
    const std::string target = TargetIn(tree, shortcut.substr(split + 1));
    records.push_back(OptionRecord{
        kOptionShortcut, WithBackslashes(shortcut.substr(0, split)) + std::string(1, '\0') + target});
  }
  records.push_back(WordOption(kOptionScope, facts.MachineScope ? kScopeMachine : kScopeUser));
  return records;
}
