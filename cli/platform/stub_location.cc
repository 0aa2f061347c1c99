// The default stub, relative to the tool's own executable.
#include "cli/platform/stub_location.h"

#include "cli/platform/tool_file.h"

const char* const kStubArchitectures[] = {"x86", "x64"};
const size_t kStubArchitectureCount = sizeof kStubArchitectures / sizeof kStubArchitectures[0];

namespace {

// path without its last component and the separator before it.
std::string Parent(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace

std::string StubFileName(const std::string& arch) { return "quillmar-sfx-" + arch + ".exe"; }

std::vector<std::string> StubCandidates(const std::string& toolPath, const std::string& arch) {
  // Both layouts are one level above the tool's folder: bin/ in an
  // installation, <tree>/ in a build. QLM_INSTALLED_STUB_DIR is where the
  // install rules put the stubs, relative to the installation prefix.
  std::string top = Parent(Parent(toolPath));
  std::string separator = toolPath.find('\\') != std::string::npos ? "\\" : "/";
  std::string installed = QLM_INSTALLED_STUB_DIR;
  for (char& c : installed)
    if (c == '/') c = separator[0];
  return {top + separator + installed + separator + StubFileName(arch),
          top + separator + "stub" + separator + StubFileName(arch)};
}

std::vector<std::string> DefaultStubCandidates(const std::string& arch) {
  return StubCandidates(OwnExecutablePath(), arch);
}

std::string FindDefaultStub(const std::string& arch) {
  for (const std::string& candidate : DefaultStubCandidates(arch))
    if (ToolFile::Exists(candidate)) return candidate;
  return std::string();
}
