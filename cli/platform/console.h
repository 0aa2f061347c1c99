// Console: the tool's text (UTF-8) going out, and its command line coming in.
// On Linux both are bytes as they are; on Windows a console is written in
// UTF-16 (WriteConsoleW), whatever its code page, while a pipe or a file
// gets UTF-8, and the arguments are read in UTF-16 rather than through the
// ANSI code page.
#ifndef QLM_CLI_CONSOLE_H
#define QLM_CLI_CONSOLE_H

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

// Writes the n bytes of UTF-8 text to stream (stdout or stderr).
void WriteText(FILE* stream, const char* text, size_t n);

// The formats of the C run-time's printf (MinGW's own takes %zu and %llu).
#ifdef __MINGW_PRINTF_FORMAT
#define QLM_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define QLM_PRINTF_FORMAT printf
#endif

// printf and fprintf(stderr, ...) through WriteText.
void Print(const char* format, ...) __attribute__((format(QLM_PRINTF_FORMAT, 1, 2)));
void PrintError(const char* format, ...) __attribute__((format(QLM_PRINTF_FORMAT, 1, 2)));

// The arguments of main, argv[0] included, in UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

#endif
