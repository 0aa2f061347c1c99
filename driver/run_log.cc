// RunLog: lines appended to the file named by /LOG=.
#include "driver/run_log.h"

#include "support/wide_path.h"

namespace {

enum { kLineBufferSize = 4096 };

// Copies text to out from n on, line breaks as spaces, up to limit bytes;
// returns the new length.
int CopyFlat(char* out, int n, const char* text, int limit) {
  for (const char* p = text ? text : ""; *p && n < limit; ++p)
    out[n++] = *p == '\n' || *p == '\r' ? ' ' : *p;
  return n;
}

}  // namespace

RunLog::~RunLog() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool RunLog::Open(const char* path) {
  file_ = CreateFileW(WidePath(path), FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, NULL);
  return file_ != INVALID_HANDLE_VALUE;
}

void RunLog::Line(const char* kind, const char* text, const char* tail) {
  if (file_ == INVALID_HANDLE_VALUE) return;
  // One write per line; an over-long line is cut, its line end kept.
  char line[kLineBufferSize];
  const int limit = kLineBufferSize - 2;
  int n = CopyFlat(line, 0, kind, limit);
  if (n < limit) line[n++] = ' ';
  n = CopyFlat(line, n, text, limit);
  n = CopyFlat(line, n, tail, limit);
  line[n++] = '\r';
  line[n++] = '\n';
  DWORD written;
  WriteFile(file_, line, static_cast<DWORD>(n), &written, NULL);
}
