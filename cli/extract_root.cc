// ExtractRoot: the parts shared by both systems.
#include "cli/extract_root.h"

std::string ExtractRoot::Display(const std::vector<std::string>& components) const {
  std::string shown = path_;
  for (const std::string& c : components) shown += "/" + c;
  return shown;
}
