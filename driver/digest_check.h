// The installer's digest, hashed on a thread of its own from the moment the
// file is opened, so that the install dialog can come up while it runs.
// Nothing may be written before WaitForDigest has returned true, except in
// a directory the run made for itself and removes whole on a mismatch.
#ifndef QLM_DRIVER_DIGEST_CHECK_H
#define QLM_DRIVER_DIGEST_CHECK_H

#include <windows.h>

#include "archive/self_check.h"

// An installer smaller than this is checked whole before any window shows
// or anything is written: a tenth of a second of hashing on a slow machine.
// A larger one shows its dialog, or in temporary mode writes its files,
// while the check runs.
enum : uint32_t { kCheckFirstBytes = 32u << 20 };

// Starts the check of the installer of size bytes open as file, which must
// stay open and unchanged until the check ends. The check reads the handle
// through a window buffer of its own (allocated here); a read that fails
// counts as a mismatch. Without a thread, it checks at once.
void StartDigestCheck(HANDLE file, uint32_t size, const ImageLayout& layout);
// True when the check has ended (or none was started); never waits.
bool DigestCheckEnded();
// True when the run must wait for the check before it shows a window or
// writes: the installer is smaller than kCheckFirstBytes, or the check ran
// at once for want of a thread.
bool DigestComesFirst();
// Waits for the end of the check; false on a mismatch. True when no check
// was started.
bool WaitForDigest();
// WaitForDigest, raising the integrity failure on a mismatch.
void RequireDigest();
// True once the check has ended with a mismatch; never waits.
bool DigestFoundDamage();
// For KV_Raise: a failure raised on the check's own thread (it cannot read
// the installer) ends the check as a mismatch, and that thread with it, so
// the run reports the damage where it stands. Returns at once on any other
// thread.
void EndDigestCheckIfOnItsThread();

#endif
