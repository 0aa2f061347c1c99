// ExcludeRules: pack's --exclude patterns, matched against the paths of the
// tree relative to its root, '/' between components (as `list` shows them).
// A pattern without '/' matches an entry's name at any depth; one with '/'
// matches the whole relative path ("docs/*.tmp"; a leading '/' is dropped).
// '*' matches any run of characters within a component, '?' one character,
// "[abc]", "[a-z]" and "[!abc]" one character of (or not of) a set, "**" any
// run of characters across components, and '\' takes the next character
// literally. An excluded directory is left out with everything below it.
#ifndef QLM_CLI_EXCLUDE_RULES_H
#define QLM_CLI_EXCLUDE_RULES_H

#include <string>
#include <vector>

class ExcludeRules {
 public:
  ExcludeRules() {}
  explicit ExcludeRules(const std::vector<std::string>& patterns);

  // True when relativePath (no leading or trailing '/') matches a pattern.
  bool Excludes(const std::string& relativePath) const;

 private:
  std::vector<std::string> patterns_;
};

// True when text matches the glob pattern as a whole (rules above).
bool GlobMatches(const std::string& pattern, const std::string& text);

#endif
