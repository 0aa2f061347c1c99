// Console: formatted output, for both systems.
#include "cli/platform/console.h"

#include <stdarg.h>

namespace {

void PrintTo(FILE* stream, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  char small[512];
  const int n = vsnprintf(small, sizeof small, format, arguments);
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    WriteText(stream, small, static_cast<size_t>(n));
  } else {
    std::string large(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&large[0], large.size(), format, copy);
    WriteText(stream, large.data(), static_cast<size_t>(n));
  }
  va_end(copy);
}

}  // namespace

void Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintTo(stdout, format, arguments);
  va_end(arguments);
}

void PrintError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintTo(stderr, format, arguments);
  va_end(arguments);
}
