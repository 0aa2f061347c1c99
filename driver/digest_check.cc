// The digest check on its own thread.
#include "driver/digest_check.h"

#include <windows.h>

#include <stdlib.h>

#include "archive/self_check.h"
#include "driver/installer_bytes.h"
#include "support/kv_exception.h"

namespace {

enum : LONG { kRunning, kMatches, kMismatch };

struct DigestCheck {
  const unsigned char* Base;  // the mapping
  HANDLE File;                // the mapped file
  ImageLayout Layout;
  HANDLE Thread;              // null once ended and joined, or when none was started
  volatile LONG ThreadId;     // the check's own thread, once it runs there
  volatile LONG State;
};

DigestCheck gCheck = {NULL, INVALID_HANDLE_VALUE, ImageLayout(), NULL, 0, kMatches};

LONG State() { return InterlockedCompareExchange(&gCheck.State, 0, 0); }

// The installer's bytes read into one reused buffer: hashing what stays in
// the cache is a quarter faster than walking every page of the mapping.
class ReadImageBytes : public ImageBytes {
 public:
  ReadImageBytes(HANDLE file, const unsigned char* base)
      : file_(file), base_(base),
        buffer_(static_cast<unsigned char*>(malloc(SelfCheck::kWindow))) {}
  ~ReadImageBytes() override { free(buffer_); }

  const unsigned char* Window(uint32_t offset, uint32_t n) override {
    return InstallerBytes(file_, base_, offset, n, buffer_);
  }

 private:
  ReadImageBytes(const ReadImageBytes&);
  ReadImageBytes& operator=(const ReadImageBytes&);
  HANDLE file_;
  const unsigned char* base_;
  unsigned char* buffer_;
};

// onItsThread: null when the check runs at once on the caller's thread.
DWORD WINAPI CheckThread(void* onItsThread) {
  if (onItsThread) InterlockedExchange(&gCheck.ThreadId, static_cast<LONG>(GetCurrentThreadId()));
  ReadImageBytes bytes(gCheck.File, gCheck.Base);
  InterlockedExchange(&gCheck.State,
                      SelfCheck::DigestMatches(bytes, gCheck.Layout) ? kMatches : kMismatch);
  return 0;
}

}  // namespace

void StartDigestCheck(const unsigned char* base, HANDLE file, const ImageLayout& layout) {
  gCheck.Base = base;
  gCheck.File = file;
  gCheck.Layout = layout;
  gCheck.State = kRunning;
  gCheck.Thread = CreateThread(NULL, 0, CheckThread, &gCheck, 0, NULL);
  if (!gCheck.Thread) CheckThread(NULL);
}

bool DigestCheckEnded() { return State() != kRunning; }

bool DigestComesFirst() { return !gCheck.Thread || gCheck.Layout.LogicalEnd < kCheckFirstBytes; }

bool WaitForDigest() {
  if (gCheck.Thread) {
    WaitForSingleObject(gCheck.Thread, INFINITE);
    CloseHandle(gCheck.Thread);
    gCheck.Thread = NULL;
  }
  return State() == kMatches;
}

void RequireDigest() {
  if (!WaitForDigest()) KV_Raise(KV_Exception(kIntegrityMessage));
}

bool DigestFoundDamage() { return State() == kMismatch; }

void EndDigestCheckIfOnItsThread() {
  const LONG id = InterlockedCompareExchange(&gCheck.ThreadId, 0, 0);
  if (id == 0 || static_cast<DWORD>(id) != GetCurrentThreadId()) return;
  InterlockedExchange(&gCheck.State, kMismatch);
  ExitThread(0);
}
