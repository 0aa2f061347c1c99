// The installer's command-line switches. Portable: no Win32 calls, so the
// parser is tested natively.
#include "driver/command_line.h"

#include "driver/switch_table.h"
#include "support/kv_wide_string.h"
#include "support/utf8_text.h"

const char kUnknownSwitch[] = "Unknown switch: ";

namespace {

bool IsBlank(char16_t c) { return c == ' ' || c == '\t'; }

int32_t LengthOf(const char16_t* text) {
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The rest of the line after "/D=": trailing blanks removed, and the
// closing quote of a quoted switch ("/D=C:\a b") or one pair of quotes
// around the directory (/D="C:\a b").
void TakeDirectory(const char16_t* text, bool quotedSwitch, KV_String& out) {
  int32_t n = LengthOf(text);
  while (n > 0 && IsBlank(text[n - 1])) --n;
  if (quotedSwitch) {
    if (n > 0 && text[n - 1] == '"') --n;
  } else if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
    ++text;
    n -= 2;
  }
  AssignUtf8(out, text, n);
}

// Reads one word from *cursor into word (quotes dropped) and moves past it.
void NextWord(const char16_t** cursor, KV_WideString& word) {
  const char16_t* p = *cursor;
  char16_t* out = word.PrepareBuffer(LengthOf(p));
  int32_t n = 0;
  bool quoted = false;
  for (; *p && (quoted || !IsBlank(*p)); ++p) {
    if (*p == '"')
      quoted = !quoted;
    else
      out[n++] = *p;
  }
  word.Truncate(n);
  *cursor = p;
}

void Apply(const KV_WideString& word, InstallerSwitches& out) {
  const char16_t* text = word.Units();
  int32_t valueAt = 0;
  switch (MatchSwitch(text, word.Length(), &valueAt)) {
    case kSwitchSilent:
      out.Silent = true;
      break;
    case kSwitchUsage:
      out.Usage = true;
      break;
    case kSwitchLog:
      AssignUtf8(out.LogPath, text + valueAt, word.Length() - valueAt);
      break;
    case kSwitchUnknown:
      if (out.UnknownSwitch.Length() == 0) AssignUtf8(out.UnknownSwitch, text, word.Length());
      break;
    default:
      break;
  }
}

}  // namespace

const char16_t* SkipProgramName(const char16_t* line) {
  if (!line) return 0;
  // As the C runtime finds WinMain's line: a quoted name ends at its
  // closing quote, a plain one at the first space or control character.
  const char16_t* p = line;
  if (*p == '"') {
    for (++p; *p && *p != '"'; ++p) {
    }
    if (*p) ++p;
  } else {
    while (*p > ' ') ++p;
  }
  while (*p && *p <= ' ') ++p;
  return p;
}

void ParseSwitches(const char16_t* line, InstallerSwitches& out) {
  const char16_t* p = line ? line : u"";
  KV_WideString word;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) return;
    // Programs that quote every argument with a space pass "/D=C:\a b".
    bool quoted = *p == '"';
    int32_t valueAt = 0;
    if (StartsDirectorySwitch(p + quoted, &valueAt)) {
      TakeDirectory(p + quoted + valueAt, quoted, out.TargetDir);
      return;
    }
    NextWord(&p, word);
    Apply(word, out);
  }
}
