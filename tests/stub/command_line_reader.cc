// The independent command-line reader: one pass, one state per unit.
#include "tests/stub/command_line_reader.h"

#include <stdio.h>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> ReadCommandLine(const std::u16string& line) {
  std::vector<std::u16string> args;
  const size_t n = line.size();
  size_t i = 0;
  std::u16string word;
  bool inQuotes = false;
  for (; i < n && (inQuotes || !IsBlank(line[i])); ++i) {
    if (line[i] == u'"')
      inQuotes = !inQuotes;
    else
      word += line[i];
  }
  args.push_back(word);
  word.clear();
  inQuotes = false;
  bool inWord = false;
  size_t slashes = 0;  // backslashes seen and not yet placed
  for (; i <= n; ++i) {
    const char16_t c = i < n ? line[i] : u'\0';
    if (c == u'\\') {
      ++slashes;
      inWord = true;
      continue;
    }
    if (c == u'"') {
      word.append(slashes / 2, u'\\');
      const bool escaped = slashes % 2 == 1;
      slashes = 0;
      inWord = true;
      if (escaped) {
        word += u'"';
      } else if (inQuotes && i + 1 < n && line[i + 1] == u'"') {
        word += u'"';
        ++i;
      } else {
        inQuotes = !inQuotes;
      }
      continue;
    }
    word.append(slashes, u'\\');
    slashes = 0;
    if (c == u'\0' || (!inQuotes && IsBlank(c))) {
      if (inWord) args.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    word += c;
  }
  return args;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out;
}
