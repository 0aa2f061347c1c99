// Helpers of the PE tests.
#include "tests/pe/pe_test_support.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

void Put16(Bytes& b, size_t at, uint32_t value) {
  b[at] = value & 0xFF;
  b[at + 1] = (value >> 8) & 0xFF;
}

void Put32(Bytes& b, size_t at, uint32_t value) {
  Put16(b, at, value & 0xFFFF);
  Put16(b, at + 2, value >> 16);
}

uint32_t Get32(const Bytes& b, size_t at) { return PeLoad32(&b[at]); }

namespace {

const uint32_t kPe = 0x80, kFirstRaw = 0x400, kFirstRva = 0x1000;

uint32_t Align(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

uint32_t Span(const TestSection& s) {
  return s.VirtualSize != 0 ? s.VirtualSize : static_cast<uint32_t>(s.Data.size());
}

}  // namespace

uint32_t TestImage::Rva(size_t index) const {
  uint32_t rva = kFirstRva;
  for (size_t i = 0; i < index; ++i) rva += Align(Span(Sections[i]), SectionAlignment);
  return rva;
}

Bytes TestImage::Build() const {
  const uint32_t optionalSize = Pe32Plus ? 240 : 224;
  const uint32_t optional = kPe + 24, table = optional + optionalSize;
  Bytes b(kFirstRaw, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, kPe);
  memcpy(&b[kPe], "PE\0\0", 4);
  Put16(b, kPe + 4, Pe32Plus ? 0x8664 : 0x14C);
  Put16(b, kPe + 6, static_cast<uint32_t>(Sections.size()));
  Put16(b, kPe + 20, optionalSize);
  Put16(b, optional, Pe32Plus ? 0x20B : 0x10B);
  Put32(b, optional + 32, SectionAlignment);
  Put32(b, optional + 36, FileAlignment);
  Put32(b, optional + 56, Rva(Sections.size()));
  Put32(b, optional + 60, kFirstRaw);
  Put32(b, optional + 64, 0x1234);  // a CheckSum the rebuild clears
  const uint32_t directory = optional + (Pe32Plus ? 112 : 96);
  Put32(b, directory - 4, 16);
  for (int i = 0; i < 16; ++i) {
    Put32(b, directory + 8 * i, Directories[i][0]);
    Put32(b, directory + 8 * i + 4, Directories[i][1]);
  }
  uint32_t initialized = 0;
  for (size_t i = 0; i < Sections.size(); ++i) {
    const TestSection& s = Sections[i];
    const uint32_t entry = table + 40 * static_cast<uint32_t>(i);
    const uint32_t raw = Align(static_cast<uint32_t>(s.Data.size()), FileAlignment);
    memcpy(&b[entry], s.Name.data(), s.Name.size() < 8 ? s.Name.size() : 8);
    Put32(b, entry + 8, Span(s));
    Put32(b, entry + 12, Rva(i));
    Put32(b, entry + 16, raw);
    Put32(b, entry + 20, raw == 0 ? 0 : static_cast<uint32_t>(b.size()));
    Put32(b, entry + 36, s.Characteristics);
    if (s.Characteristics & 0x40) initialized += raw;
    b.insert(b.end(), s.Data.begin(), s.Data.end());
    b.resize(b.size() + raw - s.Data.size(), 0);
  }
  Put32(b, optional + 8, initialized);
  b.insert(b.end(), Overlay.begin(), Overlay.end());
  return b;
}

Bytes StubImage(const std::string& arch) {
  const std::string path = std::string(QLM_TEST_STUB_DIR) + "/quillmar-sfx-" + arch + ".exe";
  Bytes image;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << path << " is missing: build the Windows trees first";
    return image;
  }
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) image.insert(image.end(), chunk, chunk + n);
  fclose(f);
  return image;
}

PeHeaders HeadersOf(const Bytes& image) {
  PeHeaders headers;
  EXPECT_TRUE(headers.Read(image.data(), static_cast<uint32_t>(image.size())));
  return headers;
}

std::vector<PeSection> SectionsOf(const Bytes& image) {
  PeBuffer bytes(image.data(), image.size());
  PeHeaders headers = HeadersOf(image);
  std::vector<PeSection> sections(headers.SectionCount());
  for (uint32_t i = 0; i < headers.SectionCount(); ++i)
    EXPECT_TRUE(headers.Section(bytes, i, sections[i]));
  return sections;
}

ResourceTree TreeOf(const Bytes& image) {
  PeBuffer bytes(image.data(), image.size());
  return ReadResourceTree(bytes, HeadersOf(image));
}

Bytes Utf16Bytes(const std::u16string& text) {
  Bytes out;
  for (char16_t unit : text) {
    out.push_back(static_cast<unsigned char>(unit));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
  return out;
}
