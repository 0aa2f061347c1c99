// The uninstaller's and the upgrade's removal plans, against a disk given as
// a table, and the Uninstall key's values.
#include "driver/uninstall_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/install_options.h"
#include "driver/uninstall_entry.h"
#include "support/kv_string_list.h"

namespace {

std::vector<std::string> Texts(const KV_StringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count; ++i) out.push_back(list.TextAt(i) ? list.TextAt(i) : "");
  return out;
}

void Add(KV_StringList& list, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) list.AddCopy(t.c_str());
}

// Files on the disk by relative path, as the system reports them.
class TableDisk : public InstalledFiles {
 public:
  bool Stamp(const char* path, RecordedStamp& now) const override {
    auto found = files.find(path);
    if (found == files.end()) return false;
    now = found->second;
    return true;
  }
  std::map<std::string, RecordedStamp> files;
};

RecordedStamp StampOf(uint32_t size, uint32_t low, uint32_t high = 0x01DA0000) {
  return RecordedStamp{size, {low, high}};
}

void AddFile(InstallRecord& record, const char* path, const RecordedStamp& stamp) {
  record.AddFile(path, stamp.Size, stamp.LastWrite);
}

// Removed: what is as the install left it. Kept: a file grown or shrunk, one
// rewritten with the same size, one touched in the high word of its time,
// one that is gone, one replaced by something of another size.
TEST(UninstallPlan, OnlyFilesAsTheInstallWroteThemAreRemoved) {
  InstallRecord record;
  AddFile(record, "app.exe", StampOf(1000, 5));
  AddFile(record, "bin\\lib.dll", StampOf(0, 7));
  AddFile(record, "config.ini", StampOf(20, 9));
  AddFile(record, "data.bin", StampOf(64, 11));
  AddFile(record, "log.txt", StampOf(10, 13));
  AddFile(record, "gone.txt", StampOf(1, 15));
  AddFile(record, "readme.txt", StampOf(5, 17));
  TableDisk disk;
  disk.files["app.exe"] = StampOf(1000, 5);
  disk.files["bin\\lib.dll"] = StampOf(0, 7);
  disk.files["config.ini"] = StampOf(21, 9);   // edited, grown
  disk.files["data.bin"] = StampOf(64, 12);    // rewritten, same size
  disk.files["log.txt"] = StampOf(10, 13, 0x01DA0001);
  disk.files["readme.txt"] = StampOf(5, 17);
  disk.files["notes.txt"] = StampOf(3, 1);    // the user's own, never listed
  KV_StringList remove;
  FilesToRemove(record, disk, remove);
  EXPECT_EQ((std::vector<std::string>{"app.exe", "bin\\lib.dll", "readme.txt"}), Texts(remove));
}

TEST(UninstallPlan, AnUpgradeRemovesOnlyWhatTheNewVersionDropped) {
  InstallRecord earlier;
  AddFile(earlier, "app.exe", StampOf(1000, 5));
  AddFile(earlier, "old\\plugin.dll", StampOf(50, 6));
  AddFile(earlier, "Docs\\Guide.TXT", StampOf(70, 7));
  AddFile(earlier, "tmp/cache.bin", StampOf(80, 8));
  AddFile(earlier, "edited.cfg", StampOf(90, 9));
  TableDisk disk;
  for (int32_t i = 0; i < earlier.Files.Count; ++i)
    disk.files[earlier.Files.TextAt(i)] = earlier.StampAt(i);
  disk.files["edited.cfg"] = StampOf(91, 9);  // the user changed it: kept though dropped
  KV_StringList now;
  // The new version keeps the guide under another case and '/' in place of
  // '\': the same file to Windows, so it stays.
  Add(now, {"app.exe", "docs/guide.txt", "tmp\\CACHE.bin"});
  KV_StringList remove;
  FilesDroppedByUpgrade(earlier, now, SameAsciiPath, disk, remove);
  EXPECT_EQ((std::vector<std::string>{"old\\plugin.dll"}), Texts(remove));
}

TEST(UninstallPlan, SamePathTableOfCases) {
  const struct {
    const char* A;
    const char* B;
    bool Same;
  } cases[] = {
      {"a\\b.txt", "A/B.TXT", true},
      {"", "", true},
      {"a", "", false},
      {"ab", "a", false},
      {"a", "ab", false},
      {"a\\b", "a\\\\b", false},
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
      {"[x]", "{x}", false},  // '[' and '{' differ by the case bit but are no letters
      {"@", "`", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " / " + c.B);
    EXPECT_EQ(c.Same, SameAsciiPath(c.A, c.B));
    EXPECT_EQ(c.Same, SameAsciiPath(c.B, c.A));
  }
}

TEST(UninstallPlan, DirectoriesGoDeepestFirstAndTheRootLast) {
  KV_StringList made, ordered;
  // As an install makes them: the root, then parents before children; and
  // one listed before its parent, which the order must not trust.
  Add(made, {"", "a", "a\\b", "c", "a\\b\\c", "d/e", "d"});
  DirectoriesDeepestFirst(made, ordered);
  EXPECT_EQ((std::vector<std::string>{"a\\b\\c", "d/e", "a\\b", "d", "c", "a", ""}),
            Texts(ordered));

  KV_StringList none, nothing;
  DirectoriesDeepestFirst(none, nothing);
  EXPECT_EQ(0, nothing.Count);
}

TEST(UninstallPlan, AnUpgradeKeepsTheDirectoriesTheFirstInstallMade) {
  KV_StringList earlier, now, merged;
  Add(earlier, {"", "bin", "old"});
  Add(now, {"BIN", "bin\\new", "share"});
  MergeDirectories(earlier, now, SameAsciiPath, merged);
  EXPECT_EQ((std::vector<std::string>{"", "bin", "old", "bin\\new", "share"}), Texts(merged));
}

EntryFacts Facts() {
  EntryFacts facts = {};
  facts.ProductId = "CafeWriter";
  facts.ProductName = "Caf\xC3\xA9 Writer";
  facts.ProductVersion = "2.1.0";
  facts.Publisher = "Caf\xC3\xA9 Corp";
  facts.Root = "C:\\Program Files\\Caf\xC3\xA9 Writer\\";
  facts.Uninstaller = "uninstall.exe";
  facts.ProgramToRun = "bin/writer.exe";
  facts.InstalledBytes = 1025;
  facts.Scope = kScopeUser;
  return facts;
}

std::string Value(const UninstallEntry& entry, EntryValue which) {
  const KV_String& s = entry.Strings[which];
  return s.Length() ? std::string(s.Text(), s.Length()) : "";
}

TEST(UninstallEntry, ValuesNameTheInstalledProduct) {
  UninstallEntry entry;
  DescribeUninstallEntry(Facts(), entry);
  EXPECT_FALSE(entry.Machine);
  EXPECT_EQ("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CafeWriter",
            std::string(entry.Key.Text()));
  EXPECT_EQ("Caf\xC3\xA9 Writer", Value(entry, kDisplayName));
  EXPECT_EQ("2.1.0", Value(entry, kDisplayVersion));
  EXPECT_EQ("Caf\xC3\xA9 Corp", Value(entry, kPublisher));
  EXPECT_EQ("C:\\Program Files\\Caf\xC3\xA9 Writer\\bin\\writer.exe", Value(entry, kDisplayIcon));
  EXPECT_EQ("C:\\Program Files\\Caf\xC3\xA9 Writer", Value(entry, kInstallLocation));
  EXPECT_EQ("\"C:\\Program Files\\Caf\xC3\xA9 Writer\\uninstall.exe\"",
            Value(entry, kUninstallString));
  EXPECT_EQ("\"C:\\Program Files\\Caf\xC3\xA9 Writer\\uninstall.exe\" /S",
            Value(entry, kQuietUninstallString));
  EXPECT_EQ(2u, entry.EstimatedSize);  // 1025 bytes: rounded up
  EXPECT_STREQ("QuietUninstallString", kEntryValueNames[kQuietUninstallString]);
}

TEST(UninstallEntry, DefaultsAndLimits) {
  EntryFacts facts = Facts();
  facts.ProductName = "";
  facts.ProductVersion = "";
  facts.Publisher = "";
  facts.ProgramToRun = "";
  facts.Root = "D:\\";
  facts.InstalledBytes = 0;
  UninstallEntry entry;
  DescribeUninstallEntry(facts, entry);
  EXPECT_EQ("CafeWriter", Value(entry, kDisplayName));
  EXPECT_EQ("", Value(entry, kDisplayVersion));
  EXPECT_EQ("", Value(entry, kPublisher));
  EXPECT_EQ("D:\\uninstall.exe", Value(entry, kDisplayIcon));
  EXPECT_EQ("D:\\", Value(entry, kInstallLocation));
  EXPECT_EQ(0u, entry.EstimatedSize);

  facts.InstalledBytes = 0xFFFFFFFFull * 1024 + 1;
  UninstallEntry huge;
  DescribeUninstallEntry(facts, huge);
  EXPECT_EQ(0xFFFFFFFFu, huge.EstimatedSize);
}

TEST(UninstallEntry, TheMachineKeyOnlyForAMachineProductRunElevated) {
  const struct {
    uint32_t Scope;
    bool Elevated;
    bool Machine;
  } cases[] = {
      {kScopeUser, false, false},
      {kScopeUser, true, false},
      {kScopeMachine, false, false},
      {kScopeMachine, true, true},
  };
  for (const auto& c : cases) {
    EntryFacts facts = Facts();
    facts.Scope = c.Scope;
    facts.Elevated = c.Elevated;
    UninstallEntry entry;
    DescribeUninstallEntry(facts, entry);
    EXPECT_EQ(c.Machine, entry.Machine) << c.Scope << " " << c.Elevated;
  }
}

}  // namespace
