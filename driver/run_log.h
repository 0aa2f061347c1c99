// The log of a run (/LOG=<file>): one line per directory and file written,
// the text of a failure, and the exit value, in UTF-8.
#ifndef QLM_DRIVER_RUN_LOG_H
#define QLM_DRIVER_RUN_LOG_H

#include <windows.h>

class RunLog {
 public:
  RunLog() : file_(INVALID_HANDLE_VALUE) {}
  ~RunLog();

  // Opens path for appending (created if missing, others may read it).
  // Returns false when it cannot be opened.
  bool Open(const char* path);
  // Appends "<kind> <text><tail>" and a line end in one write; line breaks
  // inside text and tail become spaces, a line beyond 4 KiB is cut. Does
  // nothing when no log is open; write failures are ignored.
  void Line(const char* kind, const char* text, const char* tail = "");

 private:
  RunLog(const RunLog&);
  RunLog& operator=(const RunLog&);
  HANDLE file_;
};

#endif
