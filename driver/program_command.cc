// The program's command line: quoting, and the installer's arguments read
// as the C runtime reads them and passed on.
#include "driver/program_command.h"

#include "driver/switch_table.h"

namespace {

bool IsBlank(char16_t c) { return c == ' ' || c == '\t'; }

int32_t Length(const char16_t* text) {
  int32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

bool NeedsQuotes(const char16_t* arg, int32_t n) {
  if (n == 0) return true;
  for (int32_t i = 0; i < n; ++i)
    if (arg[i] == ' ' || arg[i] == '\t' || arg[i] == '\n' || arg[i] == '\v' || arg[i] == '"')
      return true;
  return false;
}

// Counts the units of the line, and writes them when Out is set: the line
// is built twice, measured and then written into a buffer of that size.
struct LineWriter {
  char16_t* Out;
  int32_t Count;
  void Put(char16_t c) {
    if (Out) Out[Count] = c;
    ++Count;
  }
  void Put(const char16_t* text, int32_t n) {
    for (int32_t i = 0; i < n; ++i) Put(text[i]);
  }
};

// Reads the word that starts at p (not a blank, not the end) into word;
// returns where it ended. The word never has more units than it took.
const char16_t* ReadArgument(const char16_t* p, char16_t* word, int32_t* length) {
  bool quoted = false;
  int32_t n = 0;
  for (;;) {
    int32_t slashes = 0;
    for (; *p == '\\'; ++p) ++slashes;
    const bool literalQuote = *p == '"' && slashes % 2 == 1;
    for (int32_t k = *p == '"' ? slashes / 2 : slashes; k > 0; --k) word[n++] = '\\';
    if (*p == '"' && !literalQuote) {
      if (quoted && p[1] == '"') {
        word[n++] = '"';  // two quotes inside quotes: one, still quoted
        p += 2;
      } else {
        quoted = !quoted;
        ++p;
      }
      continue;
    }
    if (!*p || (!quoted && IsBlank(*p))) break;
    word[n++] = *p++;
  }
  *length = n;
  return p;
}

// Each word of the installer's arguments that is not one of its switches,
// after a space, quoted; word has room for the longest.
void PassOn(const char16_t* p, char16_t* word, LineWriter& out) {
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) return;
    int32_t valueAt = 0;
    // As the switches are read: /D= starts a word, quoted or not.
    if (StartsDirectorySwitch(p + (*p == '"'), &valueAt)) return;
    int32_t n = 0;
    p = ReadArgument(p, word, &n);
    const SwitchKind kind = MatchSwitch(word, n, &valueAt);
    if (kind == kSwitchSilent || kind == kSwitchUsage || kind == kSwitchLog) continue;
    out.Put(' ');
    out.Count += QuoteArgument(word, n, out.Out ? out.Out + out.Count : 0);
  }
}

void WriteLine(const char16_t* program, const char16_t* arguments,
               const char16_t* installerArguments, char16_t* word, LineWriter& out) {
  out.Put('"');
  out.Put(program, Length(program));
  out.Put('"');
  if (Length(arguments) > 0) {
    out.Put(' ');
    out.Put(arguments, Length(arguments));
  }
  if (installerArguments) PassOn(installerArguments, word, out);
}

}  // namespace

int32_t QuoteArgument(const char16_t* arg, int32_t n, char16_t* out) {
  LineWriter writer = {out, 0};
  if (!NeedsQuotes(arg, n)) {
    writer.Put(arg, n);
    return writer.Count;
  }
  writer.Put('"');
  int32_t slashes = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (arg[i] == '\\') {
      ++slashes;
    } else {
      // Backslashes before a quote are doubled, and one more escapes it.
      if (arg[i] == '"')
        for (int32_t k = 0; k <= slashes; ++k) writer.Put('\\');
      slashes = 0;
    }
    writer.Put(arg[i]);
  }
  // Those before the closing quote are doubled too.
  for (int32_t k = 0; k < slashes; ++k) writer.Put('\\');
  writer.Put('"');
  return writer.Count;
}

void BuildProgramCommand(const char16_t* program, const char16_t* arguments,
                         const char16_t* installerArguments, KV_WideString& line) {
  KV_WideString word;
  char16_t* wordBuffer = word.PrepareBuffer(Length(installerArguments));
  LineWriter measure = {0, 0};
  WriteLine(program, arguments, installerArguments, wordBuffer, measure);
  LineWriter write = {line.PrepareBuffer(measure.Count), 0};
  WriteLine(program, arguments, installerArguments, wordBuffer, write);
}
