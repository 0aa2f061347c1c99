// StubBranding: what pack's --icon, --title and version options write into
// an installer's stub (its resources rebuilt through pe/), and what list
// reads back from an installer: icon, version information and titles.
#ifndef QLM_CLI_STUB_BRANDING_H
#define QLM_CLI_STUB_BRANDING_H

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/tool_options.h"
#include "pe/icon_file.h"
#include "pe/version_info.h"

// What pack writes into its stub: the execution level, and the branding
// options checked, with the .ico file read.
struct BrandingChoice {
  std::string ExecutionLevel;       // for the process manifest; "" leaves it
  bool ExecutionLevelAsked = false;  // --elevation user or admin: a manifest is needed
  bool HasIcon = false;
  std::string IconPath;
  std::vector<IconImage> Icon;
  bool HasVersion = false;  // any version option given
  VersionInfo Version;
  bool HasTitle = false;
  std::u16string Title;
  bool Any() const { return HasIcon || HasVersion || HasTitle; }
};

// Checks the branding options and reads the icon. productName is the name
// the installer shows (--name or the tree's), the version information's
// ProductName unless --product-name gives another; output (-o) gives
// OriginalFilename and InternalName. Throws UsageError
// for a version number that is not X.Y.Z[.W] (each part 0 to 65535) and
// for text that is not UTF-8, holds control characters, or (--title) is
// empty or longer than 255 UTF-16 units; ToolError naming the .ico file
// when it cannot be read or is malformed.
BrandingChoice ReadBrandingOptions(const ToolOptions& options, const std::string& productName,
                                   const std::string& output);

// The stub with the chosen execution level, icon, version information and
// title: its resource section rebuilt. The process manifest's
// requestedExecutionLevel is rewritten (every language); the first group
// icon is replaced (its images removed unless another group uses them),
// the version resource replaced whole, and the title becomes the caption of
// dialogs 103 and 104 and of the stub's message boxes (strings 1 and 2).
// Returns the stub as it is when nothing changes, and, unless a level was
// asked for or branding chosen, also when the stub has no readable manifest.
// Throws ToolError naming stubPath when the stub's resources cannot be read
// or rebuilt, a manifest has no requestedExecutionLevel element, a level
// was asked of a stub without manifest, or it has no dialog for a title.
std::vector<unsigned char> BrandStub(const std::vector<unsigned char>& stub,
                                     const BrandingChoice& choice, const std::string& stubPath);

// What an installer's stub shows; strings in UTF-8.
struct StubAppearance {
  std::string ExecutionLevel;        // the manifest's; "" when none
  std::vector<GroupIconEntry> Icon;  // the first group icon; empty when none
  bool HasVersion = false;
  std::string FileVersion, ProductVersion;  // the fixed versions, "X.Y.Z.W"
  std::vector<std::pair<std::string, std::string>> VersionStrings;
  std::string Title;          // the install dialog's caption; "" when none
  std::string ProgressTitle;  // the progress window's
};

// Reads the appearance from the first size bytes of an installer (its
// stub). Never throws: what cannot be read is left empty.
StubAppearance DescribeStub(const unsigned char* image, size_t size);

#endif
