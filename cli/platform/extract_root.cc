// ExtractRoot: the parts shared by both systems.
#include "cli/platform/extract_root.h"

#include <algorithm>

#include "cli/tool_error.h"

ExtractRoot::~ExtractRoot() {
  if (!done_) RollBack();
}

// Files first (those renamed in place only where nothing was there before),
// then the directories made, deepest first, then the root and its parents.
void ExtractRoot::RollBack() {
  std::vector<std::string> left;
  try {
    for (size_t i = staged_.size(); i-- > 0;) {
      const Staged& s = staged_[i];
      const bool placed = i < committed_;
      if (placed && s.replaces) continue;  // what was there is gone already
      const std::string& name = placed ? s.name : s.temporary;
      if (!RemoveFile(s.directory, name)) left.push_back(Display(s.directory, name));
    }
    for (size_t i = madeDirectories_.size(); i-- > 0;) {
      if (RemoveMadeDirectory(madeDirectories_[i])) continue;
      std::string shown = path_;
      for (const std::string& c : madeDirectories_[i]) shown += "/" + c;
      left.push_back(shown);
    }
    CloseDirectories();
    for (size_t i = madeParents_.size(); i-- > 0;)
      if (!RemoveMadeParent(madeParents_[i])) left.push_back(madeParents_[i]);
    for (const std::string& path : left) Warn(path, "left behind: could not be removed");
  } catch (...) {
    // Out of memory while cleaning up: what is left stays.
  }
  done_ = true;
}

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
