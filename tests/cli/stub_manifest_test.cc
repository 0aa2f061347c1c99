// The stub's process manifest: its execution level read and rewritten in
// the text (which may grow), the manifest found in a resource tree; and the
// rule that picks the level for --elevation auto.
#include "cli/stub_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/elevation.h"
#include "cli/tool_error.h"

namespace {

TEST(StubManifestTest, LevelsAreReadAndRewritten) {
  const std::string padded =
      "<assembly><trustInfo><security><requestedPrivileges>"
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"              />"
      "</requestedPrivileges></security></trustInfo></assembly>";
  struct Case {
    std::string Text;
    std::string Level;     // what is read
    std::string Rewritten;  // with requireAdministrator; "" when refused
  } cases[] = {
      {padded, "asInvoker",
       "<assembly><trustInfo><security><requestedPrivileges>"
       "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"
       "</requestedPrivileges></security></trustInfo></assembly>"},
      // No room to spare: the text grows.
      {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", "asInvoker",
       "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"},
      {"<x><requestedExecutionLevel uiAccess=\"false\" level=\"highestAvailable\" /></x>",
       "highestAvailable",
       "<x><requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/></x>"},
      {"<requestedExecutionLevel uiAccess=\"false\"/>", "",
       "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"},
      {"<assembly/>", "", ""},
      {"<requestedExecutionLevel level=\"x\"", "", ""},
      {"<requestedExecutionLevel <x/>", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ManifestExecutionLevel(c.Text), c.Level);
    std::string text = c.Text;
    EXPECT_EQ(SetManifestExecutionLevel(text, "requireAdministrator"), !c.Rewritten.empty());
    EXPECT_EQ(text, c.Rewritten.empty() ? c.Text : c.Rewritten);
    if (!c.Rewritten.empty()) {
      EXPECT_EQ(ManifestExecutionLevel(text), "requireAdministrator");
    }
  }
}

TEST(StubManifestTest, TheProcessManifestOfATree) {
  ResourceTree tree;
  EXPECT_EQ(ProcessManifests(tree), nullptr);
  ResourceData data;
  data.Bytes = {'c'};
  tree.Put(kResourceManifest, ResourceName::Number(3), kLanguageEnglishUs, data);
  EXPECT_EQ(ProcessManifests(tree), nullptr);  // id 3 is not the process's
  data.Bytes = {'p'};
  tree.Put(kResourceManifest, ResourceName::Number(1), 0, data);
  tree.Put(kResourceManifest, ResourceName::Number(1), kLanguageEnglishUs, data);
  ASSERT_NE(ProcessManifests(tree), nullptr);
  EXPECT_EQ(ProcessManifests(tree)->size(), 2u);
  EXPECT_EQ(ProcessManifests(tree)->begin()->second.Bytes, data.Bytes);
}

TEST(ElevationTest, ProtectedFoldersAsPathsAndVariables) {
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {
      {"C:\\Program Files\\App", true},
      {"c:/program files (x86)/App", true},
      {"D:\\Windows\\Temp\\App", true},
      {"C:\\Program Files", true},
      {"C:\\\\Program Files.\\App", true},      // Windows drops trailing dots
      {"C:\\Temp\\..\\Program Files\\App", true},
      {"C:\\..\\..\\Windows", true},             // never above the root
      {"\\\\?\\C:\\Program Files\\App", true},
      {"%ProgramFiles%\\App", true},
      {"%PROGRAMFILES(X86)%\\App", true},
      {"%ProgramW6432%", true},
      {"%CommonProgramFiles%\\App", true},
      {"%SystemRoot%\\App", true},
      {"%windir%", true},
      {"%SystemDrive%\\Program Files\\App", true},
      {"C:\\Program Files \\App", true},     // and trailing spaces
      {"C:\\.\\Program Files\\App", true},
      {"\\\\.\\C:\\Windows\\App", true},
      {"C:\\Program Files (Arm)\\App", true},
      {"C:\\PROGRA~1\\App", true},             // 8.3 short names
      {"c:\\progra~2", true},
      {"%programfiles%\\App", true},
      {"%ProgramFiles(Arm)%\\App", true},
      {"%ProgramW6432%\\App", true},
      {"%ProgramData%\\..\\Program Files\\App", true},
      {"%HOMEDRIVE%\\Program Files\\App", true},
      {"%USERPROFILE%\\..\\..\\Windows\\App", true},
      {"%HOMEDRIVE%%HOMEPATH%\\..\\..\\Program Files", true},
      {"C:\\PROGRA~\\App", false},
      {"C:\\PROGRA~1X", false},
      {"%USERPROFILE%\\..\\Program Files", false},
      {"%TEMP%\\App", false},
      {"%NOPE%\\Program Files", false},
      {"%HOMEPATH%\\..\\..\\Program Files", false},  // relative to the current drive
      {"C:\\Program FilesX\\App", false},
      {"C:\\Program Files\\..\\Users\\me", false},
      {"%ProgramFiles%\\..\\Apps", false},
      {"%ProgramFiles%X\\App", false},
      {"%LOCALAPPDATA%\\Programs\\App", false},
      {"%APPDATA%\\Program Files", false},
      {"%SystemDrive%\\Apps", false},
      {"C:\\Apps\\Program Files", false},
      {"C:\\ProgramData\\App", false},
      {"C:Program Files\\App", false},           // relative to the drive's directory
      {"Program Files\\App", false},
      {"\\\\server\\share\\Program Files", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, IsUnderProtectedFolder(c.path)) << c.path;
}

TEST(ElevationTest, ChoiceAndTemporaryMode) {
  const std::string programs = "C:\\Program Files\\App", mine = "C:\\Apps\\App";
  EXPECT_EQ("asInvoker", ExecutionLevelFor("user", programs, false));
  EXPECT_EQ("requireAdministrator", ExecutionLevelFor("admin", mine, false));
  EXPECT_EQ("requireAdministrator", ExecutionLevelFor("admin", mine, true));
  EXPECT_EQ("requireAdministrator", ExecutionLevelFor("auto", programs, false));
  EXPECT_EQ("asInvoker", ExecutionLevelFor("auto", programs, true));
  EXPECT_EQ("asInvoker", ExecutionLevelFor("auto", mine, false));
  EXPECT_THROW(ExecutionLevelFor("Admin", mine, false), UsageError);
}

}  // namespace
