// The default stub, relative to the tool's own executable.
#include "cli/stub_location.h"

std::string StubPathBeside(const std::string& toolPath) {
  std::string treeDir = toolPath.substr(0, toolPath.find_last_of("/\\") + 1);
  if (!treeDir.empty()) treeDir.pop_back();
  std::string buildDir = treeDir.substr(0, treeDir.find_last_of("/\\") + 1);
  return buildDir + "stub/quillmar-sfx-x86.exe";
}
