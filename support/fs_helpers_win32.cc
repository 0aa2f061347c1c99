// File-system helpers over the wide Win32 calls: paths are UTF-8, and a
// long one takes the "\\?\" form (support/wide_path.h).
#include "support/fs_helpers.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "support/kv_string.h"
#include "support/kv_string_list.h"
#include "support/wide_path.h"

uint32_t TempNameCounter = 0;
uint32_t TempNamePrefixLength = 0;

int PathExists(const char* path) {
  return FileAttributes(WidePath(path)) != INVALID_FILE_ATTRIBUTES;
}

int EnsureDirectory(const char* path) {
  if (PathExists(path)) return 1;
  return CreateDirectoryW(WidePath(path), NULL) ? 1 : 0;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The separator that ends a level: in a "\\?\" path only a backslash.
bool EndsLevel(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

// Moves at past one component and the separator after it (if any).
int32_t SkipComponent(const char* text, int32_t at, int32_t length, bool verbatim) {
  while (at < length && !EndsLevel(text[at], verbatim)) ++at;
  return at < length ? at + 1 : at;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if ((*text | 0x20) != (*prefix | 0x20)) return false;
  return true;
}

// How many leading characters of text name a root that is never created
// (see CreateDirectoryPath); 0 for a relative path. *verbatim tells whether
// the path starts with "\\?\".
int32_t RootLength(const char* text, int32_t length, bool* verbatim) {
  *verbatim = length >= 4 && text[0] == '\\' && text[1] == '\\' && text[2] == '?' &&
              text[3] == '\\';
  if (length >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    const bool device = length >= 4 && (text[2] == '?' || text[2] == '.') &&
                        IsSeparator(text[3]);
    if (!device)  // \\server\share\ .
      return SkipComponent(text, SkipComponent(text, 2, length, false), length, false);
    int32_t at = 4;
    if (length >= at + 4 && StartsWithNoCase(text + at, "UNC") && IsSeparator(text[at + 3]))
      return SkipComponent(text, SkipComponent(text, at + 4, length, *verbatim), length,
                           *verbatim);
    return SkipComponent(text, at, length, *verbatim);  // a drive or a volume
  }
  if (length >= 2 && text[1] == ':') return length >= 3 && IsSeparator(text[2]) ? 3 : 2;
  return length >= 1 && IsSeparator(text[0]) ? 1 : 0;
}

// Creates level, recording it in made; false when it neither exists nor
// can be created. The record comes first, so a directory is never made
// without it.
bool MakeLevel(const char* level, KV_StringList& made) {
  if (PathExists(level)) return true;
  made.AddCopy(level);
  if (CreateDirectoryW(WidePath(level), NULL)) return true;
  // Made by someone else since the test: not ours to record.
  const bool exists = GetLastError() == ERROR_ALREADY_EXISTS && PathExists(level);
  made.DeleteFrom(made.Count - 1);
  return exists;
}

}  // namespace

int32_t PathRootLength(const char* path) {
  bool verbatim;
  return RootLength(path, static_cast<int32_t>(strlen(path)), &verbatim);
}

int CreateDirectoryPath(const char* path, KV_StringList* made) {
  KV_String whole(path);
  StripTrailingSeparator(whole);  // code 6 for an empty path
  bool verbatim;
  const int32_t root = RootLength(path, static_cast<int32_t>(strlen(path)), &verbatim);
  const int32_t length = whole.Length();
  if (length <= root) return PathExists(path);  // a root alone: nothing to create
  KV_StringList local;
  KV_StringList& record = made ? *made : local;
  const int32_t before = record.Count;
  char* text = whole.Text();
  for (int32_t end = root; end <= length; ++end) {
    if (end < length && !EndsLevel(text[end], verbatim)) continue;
    if (end == root || EndsLevel(text[end - 1], verbatim)) continue;  // an empty component
    const char kept = text[end];
    text[end] = 0;
    const bool made_level = MakeLevel(text, record);
    text[end] = kept;
    if (made_level) continue;
    // All or nothing: what this call made goes again, deepest first.
    for (int32_t i = record.Count - 1; i >= before; --i) RemoveDirectoryW(WidePath(record.TextAt(i)));
    record.DeleteFrom(before);
    return 0;
  }
  return 1;
}

// CreateFileW rather than OpenFile: the same exclusive read/write probe
// without OpenFile's 128-character path limit.
int CanOpenExclusively(const char* path) {
  HANDLE file = CreateFileW(WidePath(path), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(file);
  return 1;
}

int ApplyFileTimes(const char* path, const KV_FileTime* creation,
                   const KV_FileTime* lastAccess, const KV_FileTime* lastWrite) {
  HANDLE file = CreateFileW(WidePath(path), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // KV_FileTime has FILETIME's layout.
  int result = SetFileTime(file, reinterpret_cast<const FILETIME*>(creation),
                           reinterpret_cast<const FILETIME*>(lastAccess),
                           reinterpret_cast<const FILETIME*>(lastWrite))
                   ? 1
                   : 0;
  CloseHandle(file);
  return result;
}

int ApplyAttributesAndTimes(const char* path, const FileStamp* stamp) {
  if (!path || !stamp) return 0;
  if (!ApplyFileTimes(path, &stamp->CreationTime, &stamp->LastAccessTime,
                      &stamp->LastWriteTime))
    return 0;
  return SetFileAttributesW(WidePath(path), stamp->Attributes) ? 1 : 0;
}

namespace {

// TMP in UTF-8 (empty when not set).
void ReadTmp(KV_String& tmp) {
  const DWORD size = GetEnvironmentVariableW(L"TMP", NULL, 0);
  if (!size) return;
  KV_WideString units;
  wchar_t* buffer = reinterpret_cast<wchar_t*>(units.PrepareBuffer(static_cast<int32_t>(size)));
  const DWORD n = GetEnvironmentVariableW(L"TMP", buffer, size);
  if (n && n < size) AssignUtf8(tmp, buffer, static_cast<int32_t>(n));
}

// The directory for a temporary name: TMP (as set, then with its quotes
// removed), the given directory, the current drive's root, or ".". tmp
// holds TMP's text, which the result may point into.
const char* ChooseTempDirectory(const char* directory, KV_String& tmp) {
  ReadTmp(tmp);
  if (char* text = tmp.Text()) {
    if (PathExists(text)) return text;
    if (FindChar(text, '"')) {
      char* out = text;
      for (const char* in = text; *in; ++in)
        if (*in != '"') *out++ = *in;
      *out = 0;
      if (PathExists(text)) return text;
    }
  }
  if (directory && PathExists(directory)) return directory;
  if (PathExists("\\")) return "\\";
  return ".";
}

// True when text ends in a separator (in UTF-8 no byte of a longer
// character is one).
bool EndsInSeparator(const char* text, size_t length) {
  return length > 0 && (text[length - 1] == '\\' || text[length - 1] == '/');
}

}  // namespace

char* MakeUniqueTempName(const char* directory, const char* prefix) {
  if (!prefix) prefix = "";
  KV_String tmp;
  const char* dir = ChooseTempDirectory(directory, tmp);
  size_t dirLength = strlen(dir);
  size_t prefixLength = strlen(prefix);
  // Room for a separator, up to ten digits and the terminator.
  char* name = static_cast<char*>(malloc(dirLength + prefixLength + 12));
  if (!name) return NULL;
  memcpy(name, dir, dirLength);
  char* at = name + dirLength;
  if (!EndsInSeparator(dir, dirLength)) *at++ = '\\';
  memcpy(at, prefix, prefixLength);
  char* digits = at + prefixLength;

  // Both at zero: the first call (the counter then starts at 1, set here so
  // that the image carries no initialised data).
  const bool first = TempNameCounter == 0 && TempNamePrefixLength == 0;
  if (first || TempNamePrefixLength < prefixLength) TempNameCounter = 1;
  TempNamePrefixLength = static_cast<uint32_t>(prefixLength);
  const uint32_t start = TempNameCounter;
  for (;;) {
    if (++TempNameCounter == start) break;
    char number[16];
    int count = wsprintfA(number, "%lu", static_cast<unsigned long>(TempNameCounter));
    bool wrapped = prefixLength + count > 8;
    if (wrapped) {
      // Too many digits: the candidate is the prefix alone, and the
      // numbers start again.
      digits[0] = 0;
      TempNameCounter = 0;
    } else {
      memcpy(digits, number, count + 1);
    }
    if (FileAttributes(WidePath(name)) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() != ERROR_ACCESS_DENIED)
      return name;
    // A cycle that began at the bare prefix ends there too.
    if (wrapped && start == 0) break;
  }
  free(name);
  return NULL;
}
