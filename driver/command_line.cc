// The installer's command-line switches. Portable: no Win32 calls, so the
// parser is tested natively.
#include "driver/command_line.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when text starts with prefix (upper-case letters), whatever the case.
bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (Upper(*text) != *prefix) return false;
  return true;
}

// The rest of the line after "/D=": trailing blanks removed, and the
// closing quote of a quoted switch ("/D=C:\a b") or one pair of quotes
// around the directory (/D="C:\a b").
void TakeDirectory(const char* text, bool quotedSwitch, KV_String& out) {
  int32_t n = 0;
  while (text[n]) ++n;
  while (n > 0 && IsBlank(text[n - 1])) --n;
  if (quotedSwitch) {
    if (n > 0 && text[n - 1] == '"') --n;
  } else if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
    ++text;
    n -= 2;
  }
  out.Assign(text, n);
}

// Reads one word from *cursor into word (quotes dropped) and moves past it.
void NextWord(const char** cursor, KV_String& word) {
  const char* p = *cursor;
  bool quoted = false;
  word.Clear();
  for (; *p && (quoted || !IsBlank(*p)); ++p) {
    if (*p == '"')
      quoted = !quoted;
    else
      word.Append(p, 1);
  }
  *cursor = p;
}

void Apply(const KV_String& word, InstallerSwitches& out) {
  const char* text = word.Text();
  if (!text) return;
  if (StartsWith(text, "/S") && text[2] == 0)
    out.Silent = true;
  else if (text[0] == '/' && text[1] == '?' && text[2] == 0)
    out.Usage = true;
  else if (StartsWith(text, "/LOG="))
    out.LogPath = text + 5;
}

}  // namespace

void ParseSwitches(const char* line, InstallerSwitches& out) {
  const char* p = line ? line : "";
  KV_String word;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) return;
    // Programs that quote every argument with a space pass "/D=C:\a b".
    bool quoted = *p == '"';
    if (StartsWith(p + quoted, "/D=")) {
      TakeDirectory(p + quoted + 3, quoted, out.TargetDir);
      return;
    }
    NextWord(&p, word);
    Apply(word, out);
  }
}
