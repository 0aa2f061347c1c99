// ProgressMeter: a rate-limited status line on a terminal.
#include "cli/progress_meter.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>

#include "cli/platform/console.h"

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double Mib(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

ProgressMeter::ProgressMeter(const std::string& verb, uint64_t totalBytes, uint64_t totalFiles,
                             bool enabled)
    : verb_(verb),
      totalBytes_(totalBytes),
      totalFiles_(totalFiles),
      bytes_(0),
      files_(0),
      enabled_(enabled && isatty(STDERR_FILENO)),
      shown_(false),
      lastDrawMs_(NowMs()) {}

ProgressMeter::~ProgressMeter() { Clear(); }

void ProgressMeter::AddBytes(uint64_t n) {
  bytes_ += n;
  MaybeDraw();
}

void ProgressMeter::AddFile() {
  ++files_;
  MaybeDraw();
}

void ProgressMeter::Clear() {
  if (!shown_) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  shown_ = false;
}

// The first draw waits a moment so that short runs print nothing at all.
void ProgressMeter::MaybeDraw() {
  if (!enabled_) return;
  int64_t now = NowMs();
  if (now - lastDrawMs_ < (shown_ ? 100 : 500)) return;
  lastDrawMs_ = now;
  PrintError("\r\033[K%s: %.1f", verb_.c_str(), Mib(bytes_));
  if (totalBytes_ > 0) PrintError(" / %.1f", Mib(totalBytes_));
  PrintError(" MiB, %llu / %llu files", static_cast<unsigned long long>(files_),
             static_cast<unsigned long long>(totalFiles_));
  fflush(stderr);
  shown_ = true;
}
