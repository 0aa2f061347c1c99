// CodeRanges: where in a block of programs the x64 filter converts. Only
// the code of a program holds calls and RIP-relative operands; its data,
// resources and debug sections hold bytes that merely look like them, which
// the filter would scramble. A block of PE files is therefore filtered
// within the raw data of their code sections, listed in a table that starts
// the block's stream (docs/FORMAT.md, "Code ranges"). The tool only.
#ifndef QLM_ARCHIVE_CODE_RANGES_H
#define QLM_ARCHIVE_CODE_RANGES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Ranges of a block's bytes, [Start, End), and how far their operands are
// converted: within Span x 16 MiB either way.
struct CodeRange {
  uint64_t Start;
  uint64_t End;
  uint32_t Span;
};

// How much of a file's start AddPeCodeRanges wants to see: the headers and
// section table of every ordinary PE file lie within it.
const size_t kPeHeadSize = 64 * 1024;

// Appends to ranges the raw data of the code sections (code or executable)
// of the PE file whose first n bytes are head, fileSize bytes long, at
// offset base of the block; clipped to the file. Their span reaches across
// the loaded image (the least power of two whose x 16 MiB covers
// SizeOfImage, at most 128): a program's code refers to no place outside
// it, and a larger span than that only converts what needs none. Nothing
// when head is no PE file's start or its section table does not lie within
// it.
void AddPeCodeRanges(const unsigned char* head, size_t n, uint64_t fileSize, uint64_t base,
                     std::vector<CodeRange>& ranges);

// The table a block's stream starts with, for ranges in a block of
// blockSize bytes: the count, then each range's start, end and span, as
// little-endian words; sorted, overlapping and touching ranges of one span
// joined (a range that overlaps one of another span starts where that one
// ends), and ranges too short to hold a candidate (8 bytes) left out. Empty
// when no range is left or there are more than the format allows.
std::vector<unsigned char> CodeRangeTable(std::vector<CodeRange> ranges, uint64_t blockSize);

// The ranges of table (as CodeRangeTable makes it) that fall within the
// pieces of a sample: piece k holds pieceSize bytes of the block from
// offsets[k] (ascending, not overlapping) and starts at k x pieceSize of the
// sample. Same form; empty when none does.
std::vector<unsigned char> SampleRangeTable(const std::vector<unsigned char>& table,
                                            const std::vector<uint64_t>& offsets,
                                            uint64_t pieceSize);

#endif
