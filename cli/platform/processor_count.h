// ProcessorCount: how many processors the tool may run threads on (pack's
// default --threads). POSIX and Win32 variants.
#ifndef QLM_CLI_PROCESSOR_COUNT_H
#define QLM_CLI_PROCESSOR_COUNT_H

// At least 1.
unsigned ProcessorCount();

#endif
