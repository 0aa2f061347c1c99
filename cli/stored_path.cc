// Stored paths to UTF-8 components.
#include "cli/stored_path.h"

#include "archive/archive_format.h"
#include "cli/code_page.h"
#include "cli/tool_error.h"

namespace {

void SplitInto(const std::string& text, std::vector<std::string>& out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> StoredPathComponents(const CodePage& codePage,
                                              const std::string& directory, const std::string& name,
                                              const std::string& archive) {
  const std::string stored = directory.empty() ? name : directory + "\\" + name;
  if (stored.size() > 0x7FFFFFFF || !IsConfinedName(stored.data(), int32_t(stored.size())))
    throw ToolError(archive, "unsafe name in the archive: '" + stored + "'");
  std::vector<std::string> components;
  if (!directory.empty()) SplitInto(codePage.Decode(directory), components);
  SplitInto(codePage.Decode(name), components);
  return components;
}

std::string JoinComponents(const std::vector<std::string>& components) {
  std::string joined;
  for (const std::string& c : components) joined += (joined.empty() ? "" : "/") + c;
  return joined;
}
