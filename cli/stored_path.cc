// Judged name forms to host components.
#include "cli/stored_path.h"

#include "cli/platform/code_page.h"
#include "cli/tool_error.h"

std::vector<std::string> HostComponents(const std::u16string& form, const std::string& archive) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= form.size()) {
    size_t end = form.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = form.size();
    std::string component;
    if (!HostText(form.substr(start, end - start), component))
      throw ToolError(archive, "a name of the archive has no form on this system");
    components.push_back(component);
    start = end + 1;
  }
  return components;
}

std::string JoinComponents(const std::vector<std::string>& components) {
  std::string joined;
  for (const std::string& c : components) joined += (joined.empty() ? "" : "/") + c;
  return joined;
}
