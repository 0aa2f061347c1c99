// Stored paths to UTF-8 components.
#include "cli/stored_path.h"

#include "cli/code_page.h"
#include "cli/tool_error.h"

namespace {

void SplitInto(const std::string& text, std::vector<std::string>& out, const std::string& archive) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      throw ToolError(archive, "unsafe name in the archive: '" + text + "'");
    out.push_back(part);
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> StoredPathComponents(const CodePage& codePage,
                                              const std::string& directory, const std::string& name,
                                              const std::string& archive) {
  std::vector<std::string> components;
  if (!directory.empty()) SplitInto(codePage.Decode(directory), components, archive);
  SplitInto(codePage.Decode(name), components, archive);
  return components;
}

std::string JoinComponents(const std::vector<std::string>& components) {
  std::string joined;
  for (const std::string& c : components) joined += (joined.empty() ? "" : "/") + c;
  return joined;
}
