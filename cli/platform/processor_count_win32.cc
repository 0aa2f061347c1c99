// ProcessorCount on Windows: the processors of the system.
#include "cli/platform/processor_count.h"

#include <windows.h>

unsigned ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
