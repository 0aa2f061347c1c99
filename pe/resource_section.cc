// ReplaceResources: the sections from the resource section on laid out
// again, their bytes copied to their new places, the headers rewritten.
#include "pe/resource_section.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "pe/pe_error.h"

namespace {

const uint32_t kInitializedData = 0x40;  // IMAGE_SCN_CNT_INITIALIZED_DATA
const uint32_t kRelocationBlockHeader = 8;

bool PowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

uint64_t AlignUp(uint64_t value, uint32_t alignment) {
  return (value + alignment - 1) & ~uint64_t(alignment - 1);
}

std::string Quoted(const PeSection& s) { return std::string("'") + s.Name + "'"; }

// The image's headers and sections, checked for what the rebuild relies on.
struct Image {
  PeHeaders Headers;
  std::vector<PeSection> Sections;
  size_t Resource = 0;  // index of the resource section
  uint32_t ResourceRva = 0;
};

void ReadSections(PeBytes& bytes, Image& image) {
  const PeHeaders& h = image.Headers;
  if (!PowerOfTwo(h.FileAlignment()) || !PowerOfTwo(h.SectionAlignment()) ||
      h.FileAlignment() > h.SectionAlignment())
    throw PeError("the image's FileAlignment and SectionAlignment are not valid");
  for (uint32_t i = 0; i < h.SectionCount(); ++i) {
    PeSection s;
    if (!h.Section(bytes, i, s)) throw PeError("the section table lies outside the file");
    if (s.RawSize != 0 && (uint64_t(s.RawOffset) + s.RawSize > bytes.Size()))
      throw PeError("section " + Quoted(s) + " lies outside the file");
    if (!image.Sections.empty()) {
      const PeSection& before = image.Sections.back();
      if (uint64_t(before.VirtualAddress) + before.Span() > s.VirtualAddress)
        throw PeError("sections " + Quoted(before) + " and " + Quoted(s) +
                      " overlap or are out of order");
    }
    image.Sections.push_back(s);
  }
}

// Finds the resource section and checks that only relocations follow it.
void FindResourceSection(Image& image) {
  uint32_t rva, size;
  if (!image.Headers.Directory(kPeResourceDirectory, rva, size) || rva == 0)
    throw PeError("the image has no resources");
  size_t r = 0;
  while (r < image.Sections.size() && image.Sections[r].VirtualAddress != rva) ++r;
  if (r == image.Sections.size())
    throw PeError("the resource directory does not start a section");
  image.Resource = r;
  image.ResourceRva = rva;
  uint32_t relocations, relocationSize;
  image.Headers.Directory(kPeRelocationDirectory, relocations, relocationSize);
  if (relocations >= rva && (r + 1 == image.Sections.size() ||
                             image.Sections[r + 1].VirtualAddress != relocations))
    throw PeError("the base relocations lie in the resource section");
  for (size_t j = r + 1; j < image.Sections.size(); ++j) {
    const PeSection& s = image.Sections[j];
    if (relocations == 0 || s.VirtualAddress != relocations)
      throw PeError("section " + Quoted(s) + " follows the resource section; only the "
                    "relocation section may follow it, as the resource section is rebuilt");
  }
  for (uint32_t d = 0; d < image.Headers.DirectoryCount(); ++d) {
    uint32_t at, n;
    image.Headers.Directory(d, at, n);
    if (d == kPeResourceDirectory || d == kPeRelocationDirectory || d == kPeSecurityDirectory)
      continue;
    if (at != 0 && at >= rva) {
      char text[80];
      snprintf(text, sizeof text, "data directory entry %u points into the resource section "
               "or after it", d);
      throw PeError(text);
    }
  }
}

// Refuses base relocations that apply in the sections being moved: their
// contents move, and nothing there may depend on where the image loads.
void CheckRelocations(PeBytes& bytes, const Image& image) {
  uint32_t rva, size;
  if (!image.Headers.Directory(kPeRelocationDirectory, rva, size) || rva == 0) return;
  uint64_t offset;
  if (!image.Headers.RvaToOffset(bytes, rva, size, offset))
    throw PeError("the base relocations lie outside their section");
  std::vector<unsigned char> table(size);
  if (!bytes.Read(offset, table.data(), size)) throw PeError("the base relocations cannot be read");
  uint32_t at = 0;
  while (size - at >= kRelocationBlockHeader) {
    const uint32_t page = PeLoad32(&table[at]), blockSize = PeLoad32(&table[at + 4]);
    if (blockSize < kRelocationBlockHeader || blockSize > size - at)
      throw PeError("a base relocation block is damaged");
    for (uint32_t e = at + kRelocationBlockHeader; e + 2 <= at + blockSize; e += 2) {
      const uint16_t entry = PeLoad16(&table[e]);
      if ((entry >> 12) != 0 && uint64_t(page) + (entry & 0xFFF) >= image.ResourceRva)
        throw PeError("a base relocation applies in the resource section or after it");
    }
    at += blockSize;
  }
}

void StoreSection(std::vector<unsigned char>& out, const PeHeaders& h, size_t index,
                  const PeSection& s) {
  unsigned char* entry = &out[h.SectionTableOffset() + kPeSectionHeaderSize * index];
  PeStore32(entry + 8, s.VirtualSize);
  PeStore32(entry + 12, s.VirtualAddress);
  PeStore32(entry + 16, s.RawSize);
  PeStore32(entry + 20, s.RawOffset);
}

void StoreDirectory(std::vector<unsigned char>& out, const PeHeaders& h, uint32_t index,
                    uint32_t rva, uint32_t size) {
  PeStore32(&out[h.DirectoryOffset() + 8 * index], rva);
  PeStore32(&out[h.DirectoryOffset() + 8 * index + 4], size);
}

}  // namespace

std::vector<unsigned char> ReplaceResources(const std::vector<unsigned char>& bytes,
                                            const ResourceTree& tree) {
  if (bytes.size() > 0xFFFFFFFFu) throw PeError("an image of 4 GiB or more");
  PeBuffer buffer(bytes.data(), bytes.size());
  Image image;
  if (!image.Headers.Read(bytes.data(), static_cast<uint32_t>(bytes.size())))
    throw PeError("not a PE image");
  ReadSections(buffer, image);
  FindResourceSection(image);
  CheckRelocations(buffer, image);
  const PeHeaders& h = image.Headers;
  const uint32_t fileAlignment = h.FileAlignment(), sectionAlignment = h.SectionAlignment();

  // Raw data: the sections before the resource section end before it, the
  // moved ones follow each other; what lies after all of them is kept.
  const size_t r = image.Resource;
  if (image.Sections[r].RawSize == 0) throw PeError("the resource section has no raw data");
  uint64_t oldEnd = 0, movedEnd = 0;
  for (size_t i = 0; i < image.Sections.size(); ++i) {
    const PeSection& s = image.Sections[i];
    if (s.RawSize == 0) continue;
    const uint64_t end = uint64_t(s.RawOffset) + s.RawSize;
    if (i < r && end > image.Sections[r].RawOffset)
      throw PeError("the raw data of section " + Quoted(s) + " lies after the resource section");
    if (i > r && s.RawOffset < movedEnd)
      throw PeError("the raw data of section " + Quoted(s) + " is out of order");
    if (i >= r) movedEnd = end;
    oldEnd = std::max(oldEnd, end);
  }

  const std::vector<unsigned char> resources = BuildResourceSection(tree, image.ResourceRva);
  std::vector<unsigned char> out(bytes.begin(), bytes.begin() + image.Sections[r].RawOffset);
  std::vector<PeSection> placed(image.Sections.begin() + r, image.Sections.end());
  uint64_t rawSizes = 0, oldRawSizes = 0;
  uint64_t address = image.ResourceRva;
  for (size_t k = 0; k < placed.size(); ++k) {
    PeSection& s = placed[k];
    const PeSection& old = image.Sections[r + k];
    const size_t start = out.size();
    if (k == 0) {
      out.insert(out.end(), resources.begin(), resources.end());
      s.VirtualSize = static_cast<uint32_t>(resources.size());
    } else if (old.RawSize != 0) {
      out.insert(out.end(), bytes.begin() + old.RawOffset,
                 bytes.begin() + old.RawOffset + old.RawSize);
    }
    out.resize(AlignUp(out.size(), fileAlignment), 0);
    s.VirtualAddress = static_cast<uint32_t>(address);
    s.RawSize = static_cast<uint32_t>(out.size() - start);
    s.RawOffset = s.RawSize == 0 ? 0 : static_cast<uint32_t>(start);
    if (s.Characteristics & kInitializedData) {
      rawSizes += s.RawSize;
      oldRawSizes += old.RawSize;
    }
    address = AlignUp(address + s.Span(), sectionAlignment);
    if (address > 0xFFFFFFFFu || out.size() > 0xFFFFFFFFu)
      throw PeError("the image would exceed 4 GiB");
  }
  out.insert(out.end(), bytes.begin() + oldEnd, bytes.end());

  for (size_t k = 0; k < placed.size(); ++k) StoreSection(out, h, r + k, placed[k]);
  StoreDirectory(out, h, kPeResourceDirectory, image.ResourceRva,
                 static_cast<uint32_t>(resources.size()));
  uint32_t relocations, relocationSize;
  if (h.Directory(kPeRelocationDirectory, relocations, relocationSize) && relocations != 0)
    for (size_t k = 1; k < placed.size(); ++k)
      if (image.Sections[r + k].VirtualAddress == relocations)
        StoreDirectory(out, h, kPeRelocationDirectory, placed[k].VirtualAddress, relocationSize);
  // A certificate table, if the image had one, signs the image as it was.
  if (h.DirectoryCount() > kPeSecurityDirectory) StoreDirectory(out, h, kPeSecurityDirectory, 0, 0);
  unsigned char* optional = &out[h.OptionalOffset()];
  PeStore32(optional + kPeSizeOfImage, static_cast<uint32_t>(address));
  PeStore32(optional + kPeSizeOfInitializedData,
            static_cast<uint32_t>(PeLoad32(optional + kPeSizeOfInitializedData) + rawSizes -
                                  oldRawSizes));
  PeStore32(optional + kPeCheckSum, 0);
  return out;
}
