// StubManifest: PE headers, section table and resource directory walked with
// a bounds check on every read.
#include "cli/stub_manifest.h"

#include <stdint.h>
#include <string.h>

namespace {

const uint32_t kResourceManifest = 24;  // RT_MANIFEST
const uint32_t kProcessManifestId = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID
const uint32_t kSubdirectory = 0x80000000u;
const char kElement[] = "<requestedExecutionLevel";

// Little-endian reads that fail instead of passing the end.
class Bytes {
 public:
  Bytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  bool U16(uint64_t at, uint32_t& out) const {
    if (at > size_ || size_ - at < 2) return false;
    out = data_[at] | data_[at + 1] << 8;
    return true;
  }
  bool U32(uint64_t at, uint32_t& out) const {
    if (at > size_ || size_ - at < 4) return false;
    out = data_[at] | data_[at + 1] << 8 | data_[at + 2] << 16 | uint32_t(data_[at + 3]) << 24;
    return true;
  }
  size_t Size() const { return size_; }

 private:
  const unsigned char* data_;
  size_t size_;
};

struct Section {
  uint32_t Rva, Span, RawOffset, RawSize;
};

// The file offset of n bytes at rva, when they lie in one section's raw data.
bool RvaToOffset(const Bytes& b, uint64_t table, uint32_t count, uint32_t rva, uint32_t n,
                 uint64_t& out) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = table + 40ull * i;
    Section s;
    uint32_t virtualSize;
    if (!b.U32(at + 8, virtualSize) || !b.U32(at + 12, s.Rva) || !b.U32(at + 16, s.RawSize) ||
        !b.U32(at + 20, s.RawOffset))
      return false;
    if (rva < s.Rva || uint64_t(rva) - s.Rva >= s.RawSize) continue;
    uint64_t inside = rva - s.Rva;
    if (s.RawSize - inside < n) return false;
    out = uint64_t(s.RawOffset) + inside;
    return out <= b.Size() && b.Size() - out >= n;
  }
  return false;
}

// In the resource directory at dir (offset from the resource root), the
// target of the entry with numeric id (or the first entry when id is 0).
bool FindEntry(const Bytes& b, uint64_t root, uint32_t dir, uint32_t id, uint32_t& target) {
  uint32_t named, ids;
  if (!b.U16(root + dir + 12, named) || !b.U16(root + dir + 14, ids)) return false;
  for (uint32_t i = 0; i < named + ids; ++i) {
    uint32_t key;
    uint64_t at = root + dir + 16 + 8ull * i;
    if (!b.U32(at, key) || !b.U32(at + 4, target)) return false;
    if (id == 0 || key == id) return true;
  }
  return false;
}

}  // namespace

StubManifest::StubManifest(const unsigned char* image, size_t size)
    : image_(image), found_(false), offset_(0), size_(0) {
  found_ = Locate(image, size);
}

bool StubManifest::Locate(const unsigned char* image, size_t size) {
  Bytes b(image, size);
  uint32_t pe, signature, machine, sections, optionalSize, magic;
  if (size < 2 || image[0] != 'M' || image[1] != 'Z' || !b.U32(0x3C, pe)) return false;
  if (!b.U32(pe, signature) || signature != 0x00004550) return false;  // "PE\0\0"
  if (!b.U16(pe + 4, machine) || !b.U16(pe + 6, sections) || !b.U16(pe + 20, optionalSize))
    return false;
  uint64_t optional = uint64_t(pe) + 24;
  if (!b.U16(optional, magic) || (magic != 0x10B && magic != 0x20B)) return false;
  // Data directory 2 (resources) follows the fixed fields and the count.
  uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
  uint32_t directoryCount, resourceRva, resourceSize;
  if (!b.U32(directories - 4, directoryCount) || directoryCount < 3) return false;
  if (directories + 24 > optional + optionalSize) return false;
  if (!b.U32(directories + 16, resourceRva) || !b.U32(directories + 20, resourceSize))
    return false;
  uint64_t table = optional + optionalSize;
  uint64_t root;
  if (resourceRva == 0 || !RvaToOffset(b, table, sections, resourceRva, 16, root)) return false;
  // Type, then id, then the first language; the two upper levels must be
  // directories, the last a data entry.
  uint32_t typeDir, idDir, leaf;
  if (!FindEntry(b, root, 0, kResourceManifest, typeDir) || !(typeDir & kSubdirectory))
    return false;
  if (!FindEntry(b, root, typeDir & ~kSubdirectory, kProcessManifestId, idDir) ||
      !(idDir & kSubdirectory))
    return false;
  if (!FindEntry(b, root, idDir & ~kSubdirectory, 0, leaf) || (leaf & kSubdirectory))
    return false;
  uint32_t dataRva, dataSize;
  if (!b.U32(root + leaf, dataRva) || !b.U32(root + leaf + 4, dataSize)) return false;
  uint64_t at;
  if (!RvaToOffset(b, table, sections, dataRva, dataSize, at)) return false;
  offset_ = static_cast<size_t>(at);
  size_ = dataSize;
  return true;
}

bool StubManifest::ElementSpan(const unsigned char* image, size_t& begin, size_t& end) const {
  if (!found_) return false;
  std::string text(reinterpret_cast<const char*>(image + offset_), size_);
  size_t element = text.find(kElement);
  if (element == std::string::npos) return false;
  begin = element + sizeof kElement - 1;
  end = text.find("/>", begin);
  return end != std::string::npos && text.find('<', begin) > end;
}

std::string StubManifest::ExecutionLevel() const {
  size_t begin, end;
  if (!ElementSpan(image_, begin, end)) return "";
  std::string attributes(reinterpret_cast<const char*>(image_ + offset_ + begin), end - begin);
  size_t level = attributes.find(" level=\"");
  if (level == std::string::npos) return "";
  size_t value = level + 8;
  size_t quote = attributes.find('"', value);
  return quote == std::string::npos ? "" : attributes.substr(value, quote - value);
}

bool StubManifest::SetExecutionLevel(unsigned char* image, const std::string& level) const {
  size_t begin, end;
  if (!ElementSpan(image, begin, end)) return false;
  std::string attributes = " level=\"" + level + "\" uiAccess=\"false\"";
  if (attributes.size() > end - begin) return false;
  attributes.resize(end - begin, ' ');
  memcpy(image + offset_ + begin, attributes.data(), attributes.size());
  return true;
}
