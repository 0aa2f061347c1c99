// CompactHeaders: an image whose headers take as few 512-byte steps of the
// file as they can. The linker writes a DOS program between the DOS header
// and the PE headers (the one that says the program needs Windows); the
// compacted image has none: the PE signature follows the 64-byte DOS header,
// SizeOfHeaders is what the headers then round up to, and every section's
// raw data moves down by the bytes that saves. Addresses once loaded (RVAs)
// do not change, so neither does the loaded image beyond its first page.
#ifndef QLM_PE_HEADER_COMPACTION_H
#define QLM_PE_HEADER_COMPACTION_H

#include <vector>

// Returns image compacted as above: PointerToRawData of each section,
// SizeOfHeaders, the COFF symbol table's pointer and the raw data pointers
// of the debug directory's entries follow the move; CheckSum is recomputed
// when it was set (0 stays 0); bytes after the last section (an overlay)
// are kept after it. An image whose PE headers already follow the DOS
// header is returned as it is.
//
// Throws PeError when the image is not a PE image whose headers and
// sections lie inside it, carries a certificate table (the signature
// covers the headers), has a section's raw data or a data directory entry
// inside its headers, or anything but zeros between the section table and
// the end of its headers.
std::vector<unsigned char> CompactHeaders(const std::vector<unsigned char>& image);

#endif
