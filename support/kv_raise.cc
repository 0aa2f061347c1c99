// KV_Raise where C++ exceptions are on (the tool, the tests): a throw, caught
// by whoever runs the operation. The stub has its own (driver/winmain.cc).
#include "support/kv_exception.h"

void KV_Raise(const KV_Exception& failure) { throw failure; }
