// Times the self-check the stub runs on its own file (ArchiveReader's
// CheckDigest through positioned reads of 1 MiB windows, as the stub's check
// reads, then ReadHeader) on two installers, interleaved: RUNS pairs
// of runs, the first of each pair alternating, after one untimed warm-up each.
// Prints the median CPU time of each (the thread's user and system time, so
// that other work on a shared machine weighs less) and their ratio (second /
// first).
// usage: self_check_timer RUNS UNSIGNED.exe SIGNED.exe
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "archive/archive_reader.h"
#include "support/kv_exception.h"

namespace {

// An installer read with pread into the source's window buffer.
class FileBytes : public ByteSource {
 public:
  FileBytes(int fd, uint32_t size) : ByteSource(size, SelfCheck::kWindow), fd_(fd) {}

 protected:
  bool ReadAt(uint32_t offset, void* out, uint32_t n) override {
    return pread(fd_, out, n, offset) == static_cast<ssize_t>(n);
  }

 private:
  int fd_;
};

struct Installer {
  int Fd = -1;
  uint32_t Size = 0;
};

Installer Open(const char* path) {
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size >= (1ll << 32)) {
    fprintf(stderr, "%s: cannot open, or not 1 byte to 4 GiB\n", path);
    exit(1);
  }
  Installer m;
  m.Fd = fd;
  m.Size = uint32_t(st.st_size);
  return m;
}

double ThreadSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds for one self-check; exits when the installer fails it.
double TimeCheck(const Installer& m, const char* path) {
  const double start = ThreadSeconds();
  try {
    FileBytes bytes(m.Fd, m.Size);
    ArchiveReader reader(bytes);
    reader.CheckDigest();
    reader.ReadHeader();
  } catch (const KV_Exception&) {
    fprintf(stderr, "%s: fails the self-check\n", path);
    exit(1);
  }
  return ThreadSeconds() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: self_check_timer RUNS UNSIGNED.exe SIGNED.exe\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const Installer plain = Open(argv[2]), sign = Open(argv[3]);
  TimeCheck(plain, argv[2]);  // warm-up: both files in the page cache
  TimeCheck(sign, argv[3]);
  std::vector<double> a, b;
  // Alternating which goes first keeps a steady drift from favouring one.
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      a.push_back(TimeCheck(plain, argv[2]));
      b.push_back(TimeCheck(sign, argv[3]));
    } else {
      b.push_back(TimeCheck(sign, argv[3]));
      a.push_back(TimeCheck(plain, argv[2]));
    }
  }
  const double ma = Median(a), mb = Median(b);
  printf("unsigned %.3f\nsigned %.3f\nratio %.3f\n", ma, mb, mb / ma);
  return 0;
}
