// File-system helpers over the Win32 ANSI calls.
#include "support/fs_helpers.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "support/kv_string.h"

uint32_t TempNameCounter = 1;
uint32_t TempNamePrefixLength = 0;

int PathExists(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int EnsureDirectory(const char* path) {
  if (PathExists(path)) return 1;
  return CreateDirectoryA(path, NULL) ? 1 : 0;
}

namespace {

// Index of the next separator at or after from: a backslash, or a slash
// only when no backslash follows. -1 when there is none.
int32_t NextSeparator(const char* text, int32_t from) {
  const char* p = strchr(text + from, '\\');
  if (!p) p = strchr(text + from, '/');
  return p ? static_cast<int32_t>(p - text) : -1;
}

}  // namespace

int CreateDirectoryPath(const char* path) {
  KV_String whole(path);
  StripTrailingSeparator(whole);
  const char* text = whole.Text();
  int32_t length = whole.Length();
  if (length == 0) return 0;  // a lone separator: the first level is empty
  KV_String drive;
  int32_t scan = 0;
  if (length >= 2 && text[1] == ':') {
    // A bare "C:" has no level to create.
    if (length < 3) return 0;
    drive.Assign(text, 3);
    scan = 3;
  }
  const int32_t relative = scan;
  for (;;) {
    int32_t separator = NextSeparator(text, scan);
    int32_t end = separator < 0 ? length : separator;
    KV_String level = drive + whole.Mid(relative, end - relative);
    if (level.Length() == 0 || !EnsureDirectory(level.Text())) return 0;
    if (separator < 0) return 1;
    scan = separator + 1;
    if (scan >= length) return 1;
  }
}

// CreateFileA rather than OpenFile: the same exclusive read/write probe
// without OpenFile's 128-character path limit.
int CanOpenExclusively(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(file);
  return 1;
}

int ApplyFileTimes(const char* path, const KV_FileTime* creation,
                   const KV_FileTime* lastAccess, const KV_FileTime* lastWrite) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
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
  return SetFileAttributesA(path, stamp->Attributes) ? 1 : 0;
}

namespace {

// The directory for a temporary name: TMP (as set, then with its quotes
// removed), the given directory, the current drive's root, or ".".
// *owned receives a buffer the caller frees, or null.
const char* ChooseTempDirectory(const char* directory, char** owned) {
  *owned = NULL;
  DWORD size = GetEnvironmentVariableA("TMP", NULL, 0);
  if (size) {
    char* tmp = static_cast<char*>(malloc(size));
    if (tmp && GetEnvironmentVariableA("TMP", tmp, size) < size) {
      if (PathExists(tmp)) {
        *owned = tmp;
        return tmp;
      }
      if (strchr(tmp, '"')) {
        char* out = tmp;
        for (const char* in = tmp; *in; ++in)
          if (*in != '"') *out++ = *in;
        *out = 0;
        if (PathExists(tmp)) {
          *owned = tmp;
          return tmp;
        }
      }
    }
    free(tmp);
  }
  if (directory && PathExists(directory)) return directory;
  if (PathExists("\\")) return "\\";
  return ".";
}

// True when text ends in a separator byte that is not the second byte of a
// double-byte character.
bool EndsInSeparator(const char* text, size_t length) {
  if (length == 0) return false;
  const char* last = CharPrevA(text, text + length);
  return last == text + length - 1 && (*last == '\\' || *last == '/');
}

}  // namespace

char* MakeUniqueTempName(const char* directory, const char* prefix) {
  if (!prefix) prefix = "";
  char* owned;
  const char* dir = ChooseTempDirectory(directory, &owned);
  size_t dirLength = strlen(dir);
  size_t prefixLength = strlen(prefix);
  // Room for a separator, up to ten digits and the terminator.
  char* name = static_cast<char*>(malloc(dirLength + prefixLength + 12));
  if (!name) {
    free(owned);
    return NULL;
  }
  memcpy(name, dir, dirLength);
  char* at = name + dirLength;
  if (!EndsInSeparator(dir, dirLength)) *at++ = '\\';
  memcpy(at, prefix, prefixLength);
  char* digits = at + prefixLength;
  free(owned);

  if (TempNamePrefixLength < prefixLength) TempNameCounter = 1;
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
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() != ERROR_ACCESS_DENIED)
      return name;
    // A cycle that began at the bare prefix ends there too.
    if (wrapped && start == 0) break;
  }
  free(name);
  return NULL;
}
