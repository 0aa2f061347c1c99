// Helpers of the PE tests: small images built section by section, the
// build's stubs, and little-endian fields.
#ifndef QLM_TESTS_PE_PE_TEST_SUPPORT_H
#define QLM_TESTS_PE_PE_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "pe/pe_headers.h"
#include "pe/resource_tree.h"

typedef std::vector<unsigned char> Bytes;

void Put16(Bytes& b, size_t at, uint32_t value);
void Put32(Bytes& b, size_t at, uint32_t value);
uint32_t Get32(const Bytes& b, size_t at);

struct TestSection {
  std::string Name;
  Bytes Data;                         // the raw data, padded to FileAlignment
  uint32_t VirtualSize = 0;           // 0: the data's size
  uint32_t Characteristics = 0x40000040;  // initialized data, readable
};

// A PE image: the headers at 0, the sections one after the other from
// RVA 0x1000 and file offset 0x400, then the overlay.
struct TestImage {
  bool Pe32Plus = false;
  uint32_t FileAlignment = 0x200;
  uint32_t SectionAlignment = 0x1000;
  std::vector<TestSection> Sections;
  uint32_t Directories[16][2] = {};
  Bytes Overlay;

  // The RVA the section will have.
  uint32_t Rva(size_t index) const;
  Bytes Build() const;
};

// The image of the build's stub for arch ("x86" or "x64"); the test fails
// when it has not been built.
Bytes StubImage(const std::string& arch);

// The headers and sections of an image, read with our reader; fails the
// test when they cannot be read.
PeHeaders HeadersOf(const Bytes& image);
std::vector<PeSection> SectionsOf(const Bytes& image);
ResourceTree TreeOf(const Bytes& image);

Bytes Utf16Bytes(const std::u16string& text);

#endif
