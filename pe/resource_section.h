// ReplaceResources: an image with its resource section rebuilt from a
// resource tree. The new section takes the old one's place and may be
// larger or smaller; the relocation section, the only one allowed after it,
// moves with it, and every header field that depends on them is rewritten.
#ifndef QLM_PE_RESOURCE_SECTION_H
#define QLM_PE_RESOURCE_SECTION_H

#include <vector>

#include "pe/resource_tree.h"

// Returns image with its resource section replaced by one holding tree:
// that section's VirtualSize and SizeOfRawData, the address and file offset
// of every section after it, the resource and relocation entries of the
// data directory, SizeOfImage and SizeOfInitializedData follow the new
// size, with the FileAlignment and SectionAlignment of the image. CheckSum
// is written as 0 (as for every installer); bytes after the last section
// (an overlay) are kept after it.
//
// Throws PeError when the image is not a PE image whose headers and
// sections lie inside it, has no resource section, its resource directory
// does not start its section, another data directory entry points into the
// resource section or after it (relocations excepted), a section other than
// the relocation section follows it, or a base relocation applies there.
std::vector<unsigned char> ReplaceResources(const std::vector<unsigned char>& image,
                                            const ResourceTree& tree);

#endif
