// FILETIME conversions.
#include "cli/file_time.h"

#include <stdio.h>

namespace {
const int64_t kTicksPerSecond = 10000000;
const int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
}  // namespace

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  const int64_t kLastSecond =
      static_cast<int64_t>(UINT64_MAX / kTicksPerSecond) - kEpochDifference - 1;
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

// Days since 1970-01-01 to a civil date (proleptic Gregorian), valid for every
// FILETIME; gmtime is not used because its range differs between systems.
static void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string FileTimeToIso(uint64_t fileTime) {
  int64_t seconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - kEpochDifference;
  int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  int64_t inDay = seconds - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  char text[64];
  snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year),
           month, day, static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
           static_cast<int>(inDay % 60));
  return text;
}
