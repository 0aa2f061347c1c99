// The Uninstall key's name and values for an installed product.
#include "driver/uninstall_entry.h"

#include "archive/install_options.h"

const char* const kEntryValueNames[kEntryStringCount] = {
    "DisplayName",     "DisplayVersion",   "Publisher",           "DisplayIcon",
    "InstallLocation", "UninstallString",  "QuietUninstallString",
};

const char kSilentSwitch[] = "/S";
const char kUninstallKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

namespace {

bool Empty(const char* text) { return !text || !*text; }

// The system's separator throughout: the archive's paths may hold '/'.
void Backslashes(KV_String& path) {
  for (int32_t i = 0; i < path.Length(); ++i)
    if (path.Text()[i] == '/') path.Text()[i] = '\\';
}

}  // namespace

void DescribeUninstallEntry(const EntryFacts& facts, UninstallEntry& entry) {
  entry.Machine = facts.Scope == kScopeMachine && facts.Elevated;
  entry.Key = kUninstallKeyPath;
  entry.Key += facts.ProductId;
  KV_String* s = entry.Strings;
  s[kDisplayName] = Empty(facts.ProductName) ? facts.ProductId : facts.ProductName;
  s[kDisplayVersion] = facts.ProductVersion;
  s[kPublisher] = facts.Publisher;
  s[kDisplayIcon] = facts.Root;
  s[kDisplayIcon] += Empty(facts.ProgramToRun) ? facts.Uninstaller : facts.ProgramToRun;
  Backslashes(s[kDisplayIcon]);
  // "C:\" keeps its separator: "C:" would name the drive's current directory.
  s[kInstallLocation] = facts.Root;
  StripTrailingSeparator(s[kInstallLocation]);
  const int32_t n = s[kInstallLocation].Length();
  if (n > 0 && s[kInstallLocation].Text()[n - 1] == ':') s[kInstallLocation] += "\\";
  s[kUninstallString] = "\"";
  s[kUninstallString] += facts.Root;
  s[kUninstallString] += facts.Uninstaller;
  s[kUninstallString] += "\"";
  s[kQuietUninstallString] = s[kUninstallString];
  s[kQuietUninstallString] += " ";
  s[kQuietUninstallString] += kSilentSwitch;
  const uint64_t kilobytes = (facts.InstalledBytes + 1023) / 1024;
  entry.EstimatedSize = kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kilobytes);
}
