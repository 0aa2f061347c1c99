// ProgressMeter: one status line on stderr (bytes and files) for long runs,
// shown only on a terminal, redrawn at most ten times a second, and cleared
// before anything else is printed and when the meter goes away.
#ifndef QLM_CLI_PROGRESS_METER_H
#define QLM_CLI_PROGRESS_METER_H

#include <stdint.h>

#include <string>

class ProgressMeter {
 public:
  // enabled: false for --quiet; the meter also stays silent when stderr is
  // not a terminal.
  ProgressMeter(const std::string& verb, uint64_t totalBytes, uint64_t totalFiles, bool enabled);
  ~ProgressMeter();

  void AddBytes(uint64_t n);
  void AddFile();
  // Erases the status line (before a message is printed).
  void Clear();

 private:
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  void MaybeDraw();
  std::string verb_;
  uint64_t totalBytes_, totalFiles_;
  uint64_t bytes_, files_;
  bool enabled_, shown_;
  int64_t lastDrawMs_;
};

#endif
