// Helpers for the support tests: catching a KV_Exception's code, and making
// chosen heap allocations of the support library fail.
#ifndef QLM_TESTS_SUPPORT_SUPPORT_TEST_UTIL_H
#define QLM_TESTS_SUPPORT_SUPPORT_TEST_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include "support/kv_exception.h"
#include "support/kv_memory.h"

// Runs f; returns the code of the KV_Exception it throws (caught by value,
// as the system does), or kNothingThrown.
const int32_t kNothingThrown = -1000000;
template <class F>
int32_t CodeThrownBy(F f) {
  try {
    f();
  } catch (KV_Exception e) {
    return e.Code();
  }
  return kNothingThrown;
}

// While alive, the nth allocation (1 = the next one) fails and only that
// one; Seen() counts the allocations asked for so far.
class FailNthAllocation {
 public:
  explicit FailNthAllocation(int nth) {
    countdown_ = nth;
    seen_ = 0;
    KV_AllocShouldFail = &Hook;
  }
  ~FailNthAllocation() { KV_AllocShouldFail = 0; }
  int Seen() const { return seen_; }
  bool Fired() const { return countdown_ <= 0; }

 private:
  static int Hook(size_t) {
    ++seen_;
    return --countdown_ == 0;
  }
  static inline int countdown_ = 0;
  static inline int seen_ = 0;
};

#endif
