// ExcludeRules: glob matching by backtracking over the pattern's stars.
#include "cli/exclude_rules.h"

namespace {

// Matches the set at pattern[p] (just after '[') against c; sets *end to
// the index after ']'. A set without ']' is taken as a literal '['.
bool SetMatches(const std::string& pattern, size_t p, char c, size_t* end, bool* literal) {
  size_t i = p;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  bool first = true;
  for (; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      if (high == '\\' && i + 3 < pattern.size()) high = pattern[++i + 2];
      i += 2;
    }
    if (static_cast<unsigned char>(low) <= static_cast<unsigned char>(c) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(high))
      found = true;
    ++i;
  }
  if (i >= pattern.size()) {
    *literal = true;
    return c == '[';
  }
  *literal = false;
  *end = i + 1;
  return found != negated;
}

bool Match(const std::string& pattern, size_t p, const std::string& text, size_t t) {
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '*') {
      const bool across = p + 1 < pattern.size() && pattern[p + 1] == '*';
      size_t next = p + (across ? 2 : 1);
      // "**/" also matches no directory at all.
      if (across && next < pattern.size() && pattern[next] == '/' &&
          Match(pattern, next + 1, text, t))
        return true;
      for (size_t k = t;; ++k) {
        if (Match(pattern, next, text, k)) return true;
        if (k == text.size() || (!across && text[k] == '/')) return false;
      }
    }
    if (t == text.size()) return false;
    if (c == '?') {
      if (text[t] == '/') return false;
      ++p;
    } else if (c == '[' && text[t] != '/') {
      size_t end = 0;
      bool literal = false;
      if (!SetMatches(pattern, p + 1, text[t], &end, &literal)) return false;
      p = literal ? p + 1 : end;
    } else {
      char want = c;
      if (c == '\\' && p + 1 < pattern.size()) want = pattern[++p];
      if (text[t] != want) return false;
      ++p;
    }
    ++t;
  }
  return t == text.size();
}

}  // namespace

bool GlobMatches(const std::string& pattern, const std::string& text) {
  return Match(pattern, 0, text, 0);
}

ExcludeRules::ExcludeRules(const std::vector<std::string>& patterns) {
  for (std::string pattern : patterns) {
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    patterns_.push_back(pattern);
  }
}

bool ExcludeRules::Excludes(const std::string& relativePath) const {
  const size_t slash = relativePath.rfind('/');
  const std::string name =
      slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
  for (const std::string& pattern : patterns_) {
    if (pattern.find('/') == std::string::npos) {
      if (GlobMatches(pattern, name)) return true;
    } else {
      const std::string anchored = pattern[0] == '/' ? pattern.substr(1) : pattern;
      if (GlobMatches(anchored, relativePath)) return true;
    }
  }
  return false;
}
