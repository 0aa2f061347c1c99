// Conversions between Unix times and Win32 FILETIMEs (100-nanosecond
// intervals since 1601-01-01 UTC), and their ISO 8601 text.
#ifndef QLM_CLI_FILE_TIME_H
#define QLM_CLI_FILE_TIME_H

#include <stdint.h>
#include <time.h>

#include <string>

// Times before 1601 become 0; times past the FILETIME range saturate.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
// The Unix time of a FILETIME (always representable in 64-bit time_t).
struct timespec UnixFromFileTime(uint64_t fileTime);
// "YYYY-MM-DDThh:mm:ssZ" in UTC.
std::string FileTimeToIso(uint64_t fileTime);

// The two words of a FileEntry time (low word first).
inline uint64_t JoinFileTime(const uint32_t words[2]) {
  return (static_cast<uint64_t>(words[1]) << 32) | words[0];
}
inline void SplitFileTime(uint64_t fileTime, uint32_t words[2]) {
  words[0] = static_cast<uint32_t>(fileTime);
  words[1] = static_cast<uint32_t>(fileTime >> 32);
}

#endif
