/* An LD_PRELOAD helper of the tool's tests: changes an installer under the
 * tool right after its digest was checked, so that a change during the run
 * is tested without racing it. The digest check reads the file front to
 * back; the first read of the file at an offset below an earlier one is
 * therefore the first read after the check. Before that read is served, the
 * file named by QLM_CHANGE_FILE is changed as QLM_CHANGE_DO says:
 * "cut:N" truncates it to N bytes, "flip:N" inverts the byte at offset N.
 * Nothing else is touched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef ssize_t (*PreadFunction)(int, void*, size_t, off_t);

static int changed;
static int known;       /* the target's device and inode are known */
static dev_t targetDevice;
static ino_t targetInode;
static off_t highest = -1;  /* the highest offset read from the target so far */

static PreadFunction RealPread(void) {
  static PreadFunction real;
  if (!real) real = (PreadFunction)dlsym(RTLD_NEXT, "pread64");
  return real;
}

static int IsTarget(int fd) {
  struct stat st;
  if (!known) {
    const char* path = getenv("QLM_CHANGE_FILE");
    if (!path || stat(path, &st) != 0) return 0;
    targetDevice = st.st_dev;
    targetInode = st.st_ino;
    known = 1;
  }
  return fstat(fd, &st) == 0 && st.st_dev == targetDevice && st.st_ino == targetInode;
}

static void Change(void) {
  const char* path = getenv("QLM_CHANGE_FILE");
  const char* what = getenv("QLM_CHANGE_DO");
  if (!path || !what) return;
  if (strncmp(what, "cut:", 4) == 0) {
    if (truncate(path, (off_t)strtoll(what + 4, 0, 10)) != 0) abort();
  } else if (strncmp(what, "flip:", 5) == 0) {
    const off_t at = (off_t)strtoll(what + 5, 0, 10);
    unsigned char byte;
    int fd = open(path, O_RDWR);
    if (fd < 0 || RealPread()(fd, &byte, 1, at) != 1) abort();
    byte ^= 0xFF;
    if (pwrite(fd, &byte, 1, at) != 1) abort();
    close(fd);
  } else {
    abort();
  }
}

static ssize_t Pread(int fd, void* buffer, size_t n, off_t offset) {
  if (!changed && IsTarget(fd)) {
    if (offset < highest) {
      Change();
      changed = 1;
    } else {
      highest = offset;
    }
  }
  return RealPread()(fd, buffer, n, offset);
}

ssize_t pread(int fd, void* buffer, size_t n, off_t offset) {
  return Pread(fd, buffer, n, offset);
}

ssize_t pread64(int fd, void* buffer, size_t n, off_t offset) {
  return Pread(fd, buffer, n, offset);
}
