// The digest check on its own thread.
#include "driver/digest_check.h"

#include <windows.h>

#include "support/kv_exception.h"

namespace {

enum : LONG { kRunning, kMatches, kMismatch };

struct DigestCheck {
  const ArchiveReader* Reader;
  ImageLayout Layout;
  HANDLE Thread;       // null once ended and joined, or when none was started
  volatile LONG State;
};

DigestCheck gCheck = {NULL, ImageLayout(), NULL, kMatches};

LONG State() { return InterlockedCompareExchange(&gCheck.State, 0, 0); }

DWORD WINAPI CheckThread(void*) {
  InterlockedExchange(&gCheck.State,
                      gCheck.Reader->DigestMatches(gCheck.Layout) ? kMatches : kMismatch);
  return 0;
}

}  // namespace

void StartDigestCheck(const ArchiveReader& reader, const ImageLayout& layout) {
  gCheck.Reader = &reader;
  gCheck.Layout = layout;
  gCheck.State = kRunning;
  gCheck.Thread = CreateThread(NULL, 0, CheckThread, NULL, 0, NULL);
  if (!gCheck.Thread) CheckThread(NULL);
}

bool DigestCheckEnded(unsigned long milliseconds) {
  return !gCheck.Thread || WaitForSingleObject(gCheck.Thread, milliseconds) == WAIT_OBJECT_0;
}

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
