// ExtractRoot: the parts shared by both systems.
#include "cli/extract_root.h"

#include <algorithm>

std::vector<std::string> ExtractRoot::PathOf(size_t directory) const {
  std::vector<std::string> path;
  for (size_t k = directory; k != kRoot; k = directories_[k].parent) {
    const std::vector<std::string>& below = directories_[k].components;
    path.insert(path.end(), below.rbegin(), below.rend());
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::string ExtractRoot::Display(size_t directory, const std::string& name) const {
  std::string shown = path_;
  for (const std::string& c : PathOf(directory)) shown += "/" + c;
  return name.empty() ? shown : shown + "/" + name;
}
