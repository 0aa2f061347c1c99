// Console on Linux: UTF-8 bytes both ways.
#include "cli/platform/console.h"

void WriteText(FILE* stream, const char* text, size_t n) { fwrite(text, 1, n, stream); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
