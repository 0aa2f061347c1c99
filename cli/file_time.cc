// FILETIME conversions.
#include "cli/file_time.h"

#include <stdio.h>

namespace {
const int64_t kTicksPerSecond = 10000000;
const int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
}  // namespace

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  const int64_t kLastSecond = static_cast<int64_t>(UINT64_MAX / kTicksPerSecond) - kEpochDifference - 1;
  if (seconds < -kEpochDifference) return 0;
  if (seconds > kLastSecond) return UINT64_MAX;
  uint64_t since1601 = static_cast<uint64_t>(seconds + kEpochDifference);
  return since1601 * kTicksPerSecond + static_cast<uint64_t>(nanoseconds / 100);
}

struct timespec UnixFromFileTime(uint64_t fileTime) {
  struct timespec result;
  result.tv_sec = static_cast<time_t>(fileTime / kTicksPerSecond) - kEpochDifference;
  result.tv_nsec = static_cast<long>(fileTime % kTicksPerSecond) * 100;
  return result;
}

std::string FileTimeToIso(uint64_t fileTime) {
  time_t seconds = UnixFromFileTime(fileTime).tv_sec;
  struct tm parts;
  if (gmtime_r(&seconds, &parts) == nullptr) return "invalid";
  char text[64];
  snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
           static_cast<long long>(parts.tm_year) + 1900, parts.tm_mon + 1, parts.tm_mday,
           parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}
