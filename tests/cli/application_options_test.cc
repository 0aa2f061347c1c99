// pack's application options: the choices refused before any work, and the
// records written for a tree, read back through the one parser.
#include "cli/application_options.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/install_options.h"
#include "cli/platform/code_page.h"
#include "cli/source_tree.h"
#include "cli/tool_error.h"

namespace {

// What CheckApplicationChoices says, "" when it takes them.
std::string Refusal(const ApplicationChoices& choices, bool temporary = false) {
  try {
    CheckApplicationChoices(choices, temporary);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

ApplicationChoices With(const std::string& uninstaller, const std::string& id = "",
                        const std::vector<std::string>& shortcuts = {}) {
  ApplicationChoices choices;
  choices.Uninstaller = uninstaller;
  choices.ProductId = id;
  choices.Shortcuts = shortcuts;
  return choices;
}

TEST(ApplicationOptions, ChoicesThatMakeNoSenseAreRefused) {
  const struct {
    const char* Label;
    ApplicationChoices Choices;
    bool Temporary;
    const char* Refusal;
  } cases[] = {
      {"nothing asked", With(""), false, ""},
      {"the default name, shortcuts in a folder", With("uninstall.exe", "Caf\xC3\xA9", {"Caf\xC3\xA9\\App=bin/app.exe", "Read me=docs\\readme.txt"}), false, ""},
      {"an upper-case extension", With("REMOVE.EXE"), false, ""},
      {"a product id alone", With("", "App"), false, "--product-id needs --uninstaller"},
      {"a shortcut alone", With("", "", {"App=app.exe"}), false,
       "--shortcut needs --uninstaller, which removes the shortcuts again"},
      {"temporary mode", With("uninstall.exe"), true,
       "--uninstaller is for normal mode: a temporary-mode installer removes everything itself"},
      {"an uninstaller in a folder", With("bin/uninstall.exe"), false,
       "--uninstaller 'bin/uninstall.exe' is not a file name: separator inside a name"},
      {"an uninstaller as a device", With("nul.exe"), false,
       "--uninstaller 'nul.exe' is not a file name: reserved Windows device name"},
      {"an uninstaller that is no program", With("uninstall.bat"), false,
       "--uninstaller 'uninstall.bat' must end in .exe"},
      {"only an extension", With(".exe"), false, "--uninstaller '.exe' must end in .exe"},
      {"Latin-1 bytes", With("d\xE9sinstaller.exe"), false,
       "--uninstaller is not valid UTF-8 text"},
      {"a product id with a backslash", With("u.exe", "Corp\\App"), false,
       "--product-id must not hold control characters or '\\'"},
      {"a product id with a tab", With("u.exe", "A\tB"), false,
       "--product-id must not hold control characters or '\\'"},
      {"a product id of 256 characters", With("u.exe", std::string(256, 'x')), false,
       "--product-id is longer than a registry key name can be (255 characters)"},
      {"a shortcut without a path", With("u.exe", "", {"App"}), false,
       "--shortcut 'App' must be NAME=PATH"},
      {"a shortcut with an empty name", With("u.exe", "", {"=app.exe"}), false,
       "--shortcut name '' is not a relative path: empty name"},
      {"a shortcut that climbs", With("u.exe", "", {"App=..\\x.exe"}), false,
       "--shortcut path '..\\x.exe' is not a relative path: '.' or '..' as a name"},
      {"a shortcut name from the root", With("u.exe", "", {"\\App=app.exe"}), false,
       "--shortcut name '\\App' is not a relative path: empty name"},
      {"two shortcuts one name to Windows", With("u.exe", "", {"Dir/App=a.exe", "dir\\APP=b.exe"}),
       false, "--shortcut name 'dir\\APP' is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(c.Refusal, Refusal(c.Choices, c.Temporary));
  }
}

class ApplicationRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qlm-app-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(0, mkdir((root_ + "/bin").c_str(), 0700));
    ASSERT_EQ(0, mkdir((root_ + "/Tools").c_str(), 0700));
    Write("bin/app.exe");
    Write("readme.txt");
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0); }
  void Write(const std::string& relative) {
    FILE* f = fopen((root_ + "/" + relative).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
  }
  // The records, through the stub's parser; "" or the refusal's file and problem.
  std::string Records(const ApplicationChoices& choices, const ApplicationFacts& facts,
                      InstallOptions& options) {
    CodePage codePage;
    SourceTree tree(root_, codePage, false);
    std::vector<OptionRecord> records;
    try {
      records = ApplicationRecords(choices, facts, tree);
    } catch (const ToolError& e) {
      return e.File() + ": " + e.Problem();
    } catch (const UsageError& e) {
      return e.what();
    }
    std::string area;
    for (const OptionRecord& r : records) {
      unsigned char words[8];
      StoreLE32(words, r.Tag);
      StoreLE32(words + 4, static_cast<uint32_t>(r.Bytes.size()));
      area += std::string(reinterpret_cast<char*>(words), 8) + r.Bytes;
    }
    const char* problem = ParseInstallOptions(reinterpret_cast<const unsigned char*>(area.data()),
                                              static_cast<uint32_t>(area.size()), options);
    return problem ? problem : "";
  }
  std::string root_;
};

std::string Text(const KV_String& s) { return s.Length() ? std::string(s.Text(), s.Length()) : ""; }

TEST_F(ApplicationRecordsTest, RecordsCarryTheChoicesAndTheBranding) {
  ApplicationFacts facts;
  facts.ProductName = "My App";
  facts.ProductVersion = "1.2.3";
  facts.Publisher = "Corp";
  facts.MachineScope = true;
  InstallOptions options;
  ASSERT_EQ("", Records(With("uninstall.exe", "", {"My App\\Run=bin\\app.exe", "Docs/Read=readme.txt"}),
                        facts, options));
  EXPECT_EQ("uninstall.exe", Text(options.Uninstaller));
  EXPECT_EQ("My App", Text(options.ProductId));  // the product name by default
  EXPECT_EQ("1.2.3", Text(options.ProductVersion));
  EXPECT_EQ("Corp", Text(options.Publisher));
  EXPECT_EQ(kScopeMachine, options.Scope);
  ASSERT_EQ(2, options.ShortcutNames.Count);
  EXPECT_EQ("My App\\Run", Text(options.ShortcutNames.At(0)));
  EXPECT_EQ("bin\\app.exe", Text(options.ShortcutTargets.At(0)));
  EXPECT_EQ("Docs\\Read", Text(options.ShortcutNames.At(1)));
  EXPECT_EQ("readme.txt", Text(options.ShortcutTargets.At(1)));

  InstallOptions plain;
  ApplicationFacts bare;
  bare.ProductName = "App";
  ASSERT_EQ("", Records(With("u.exe", "org.example.app"), bare, plain));
  EXPECT_EQ("org.example.app", Text(plain.ProductId));
  EXPECT_EQ("", Text(plain.ProductVersion));
  EXPECT_EQ("", Text(plain.Publisher));
  EXPECT_EQ(kScopeUser, plain.Scope);

  InstallOptions none;
  ASSERT_EQ("", Records(With(""), facts, none));
  EXPECT_EQ("", Text(none.Uninstaller));
}

TEST_F(ApplicationRecordsTest, TargetsAndTheUninstallersPlaceAreChecked) {
  const struct {
    const char* Label;
    ApplicationChoices Choices;
    std::string ProductName;
    std::string Refusal;
  } cases[] = {
      {"a target not in the tree", With("u.exe", "", {"App=bin/missing.exe"}), "App",
       "bin/missing.exe: shortcut target is not a file in the source tree"},
      {"a target that is a directory", With("u.exe", "", {"App=bin"}), "App",
       "bin: shortcut target is not a file in the source tree"},
      {"a name taken by a file", With("README.TXT.exe"), "App", ""},
      {"a name taken by a root file", With("Readme.txt"), "App",
       "Readme.txt: the uninstaller's name is taken by 'readme.txt' in the source tree's root"},
      {"a name taken by a directory", With("tools"), "App",
       "tools: the uninstaller's name is taken by 'Tools' in the source tree's root"},
      {"a product name that cannot be an id", With("u.exe"), "A\\B",
       "the product name, as product id (give --product-id) must not hold control characters or "
       "'\\'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    ApplicationFacts facts;
    facts.ProductName = c.ProductName;
    InstallOptions options;
    EXPECT_EQ(c.Refusal, Records(c.Choices, facts, options));
  }
}

}  // namespace
