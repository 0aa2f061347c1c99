// The digest check on its own thread.
#include "driver/digest_check.h"

#include <windows.h>

#include "archive/byte_source.h"
#include "archive/self_check.h"
#include "driver/installer_bytes.h"
#include "support/kv_exception.h"

namespace {

enum : LONG { kRunning, kMatches, kMismatch };

// The installer's bytes as the check reads them: the run's handle, a
// window buffer of the check's own (a source serves one thread). A failed
// read is not raised on this thread; the check then reports a mismatch.
class CheckBytes : public ByteSource {
 public:
  CheckBytes() : ByteSource(0, SelfCheck::kWindow), file_(INVALID_HANDLE_VALUE) {}
  void Open(HANDLE file, uint32_t size) {
    file_ = file;
    SetSize(size);
    Reserve();
  }

 protected:
  bool ReadAt(uint32_t offset, void* out, uint32_t n) override {
    return ReadInstallerAt(file_, offset, out, n);
  }

 private:
  HANDLE file_;
};

struct DigestCheck {
  CheckBytes Bytes;
  ImageLayout Layout = ImageLayout();
  HANDLE Thread = NULL;       // null once ended and joined, or when none was started
  volatile LONG ThreadId = 0;  // the check's own thread, once it runs there
  volatile LONG State = kMatches;
};

DigestCheck gCheck;

LONG State() { return InterlockedCompareExchange(&gCheck.State, 0, 0); }

// onItsThread: null when the check runs at once on the caller's thread.
DWORD WINAPI CheckThread(void* onItsThread) {
  if (onItsThread) InterlockedExchange(&gCheck.ThreadId, static_cast<LONG>(GetCurrentThreadId()));
  const bool matches = SelfCheck::DigestMatches(gCheck.Bytes, gCheck.Layout);
  InterlockedExchange(&gCheck.State, matches ? kMatches : kMismatch);
  return 0;
}

}  // namespace

void StartDigestCheck(HANDLE file, uint32_t size, const ImageLayout& layout) {
  gCheck.Bytes.Open(file, size);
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
  if (!WaitForDigest()) RaiseMessage(kIntegrityMessage);
}

bool DigestFoundDamage() { return State() == kMismatch; }

void EndDigestCheckIfOnItsThread() {
  const LONG id = InterlockedCompareExchange(&gCheck.ThreadId, 0, 0);
  if (id == 0 || static_cast<DWORD>(id) != GetCurrentThreadId()) return;
  InterlockedExchange(&gCheck.State, kMismatch);
  ExitThread(0);
}
