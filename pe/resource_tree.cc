// ResourceTree: the resource directory read from the bytes of its section,
// and written back in the conventional order (directories, names, data
// entries, data).
#include "pe/resource_tree.h"

#include <algorithm>
#include <set>
#include <utility>

#include "pe/pe_error.h"

namespace {

const uint32_t kHighBit = 0x80000000u;
const uint32_t kDirectoryHeaderSize = 16;
const uint32_t kEntrySize = 8;
const uint32_t kDataEntrySize = 16;
const uint32_t kDataAlignment = 8;
// More entries than any real program has: a bound on the work and the
// memory a damaged or hostile directory can cause.
const size_t kMaxEntries = 65536;

[[noreturn]] void Damaged(const std::string& detail) {
  throw PeError("damaged resource directory: " + detail);
}

// The resource section's bytes from the directory's root on, and the reads
// of the tree, every one checked against them.
class DirectoryReader {
 public:
  DirectoryReader(std::vector<unsigned char> bytes, uint32_t rootRva)
      : bytes_(std::move(bytes)), rootRva_(rootRva) {}

  ResourceTree Read() {
    ResourceTree tree;
    ReadTypes(tree);
    return tree;
  }

 private:
  const unsigned char* At(uint64_t offset, uint64_t n, const char* what) const {
    if (offset > bytes_.size() || bytes_.size() - offset < n)
      Damaged(std::string(what) + " lies outside the resource section");
    return bytes_.data() + offset;
  }

  ResourceName Key(uint32_t word) const {
    if (!(word & kHighBit)) return ResourceName::Number(word);
    const uint32_t at = word & ~kHighBit;
    const uint32_t length = PeLoad16(At(at, 2, "a resource name"));
    const unsigned char* units = At(at + 2ull, 2ull * length, "a resource name");
    std::u16string name;
    for (uint32_t i = 0; i < length; ++i) name += static_cast<char16_t>(PeLoad16(units + 2 * i));
    return ResourceName::Named(name);
  }

  // Calls visit(key, target) for each entry of the directory at offset.
  template <typename Visit>
  void Entries(uint32_t offset, Visit visit) {
    if (!visited_.insert(offset).second) Damaged("a directory is reached twice");
    const unsigned char* header = At(offset, kDirectoryHeaderSize, "a directory");
    const uint32_t count = PeLoad16(header + 12) + PeLoad16(header + 14);
    entries_ += count;
    if (entries_ > kMaxEntries) Damaged("more than 65536 entries");
    const unsigned char* entry =
        At(offset + uint64_t(kDirectoryHeaderSize), uint64_t(kEntrySize) * count, "a directory");
    std::set<ResourceName> seen;
    for (uint32_t i = 0; i < count; ++i, entry += kEntrySize) {
      ResourceName key = Key(PeLoad32(entry));
      if (!seen.insert(key).second) Damaged("a directory holds the same entry twice");
      visit(key, PeLoad32(entry + 4));
    }
  }

  static uint32_t Subdirectory(uint32_t target) {
    if (!(target & kHighBit)) Damaged("a data entry where a directory belongs");
    return target & ~kHighBit;
  }

  void ReadTypes(ResourceTree& tree) {
    Entries(0, [&](const ResourceName& type, uint32_t target) {
      ResourceTree::Names& names = tree.Entries()[type];
      Entries(Subdirectory(target), [&](const ResourceName& name, uint32_t nameTarget) {
        ResourceTree::Languages& languages = names[name];
        Entries(Subdirectory(nameTarget), [&](const ResourceName& language, uint32_t leaf) {
          if (leaf & kHighBit) Damaged("a directory where a data entry belongs");
          languages[language] = Data(leaf);
        });
      });
    });
  }

  ResourceData Data(uint32_t offset) {
    const unsigned char* entry = At(offset, kDataEntrySize, "a data entry");
    const uint32_t rva = PeLoad32(entry), size = PeLoad32(entry + 4);
    if (rva < rootRva_) Damaged("resource data outside the resource section");
    const unsigned char* data = At(uint64_t(rva) - rootRva_, size, "resource data");
    dataBytes_ += size;
    if (dataBytes_ > bytes_.size()) Damaged("data entries overlap");
    ResourceData out;
    out.Bytes.assign(data, data + size);
    out.CodePage = PeLoad32(entry + 8);
    return out;
  }

  std::vector<unsigned char> bytes_;
  uint32_t rootRva_;
  std::set<uint32_t> visited_;
  size_t entries_ = 0;
  uint64_t dataBytes_ = 0;
};

// The loaded bytes of the section that holds rva, from rva on.
std::vector<unsigned char> SectionBytesFrom(PeBytes& bytes, const PeHeaders& headers,
                                            uint32_t rva) {
  for (uint32_t i = 0; i < headers.SectionCount(); ++i) {
    PeSection s;
    if (!headers.Section(bytes, i, s)) Damaged("the section table lies outside the file");
    const uint32_t limit = s.RawSize < s.Span() ? s.RawSize : s.Span();
    if (rva < s.VirtualAddress || rva - s.VirtualAddress >= limit) continue;
    const uint32_t inside = rva - s.VirtualAddress;
    const uint64_t offset = uint64_t(s.RawOffset) + inside;
    const uint32_t n = limit - inside;
    if (offset > bytes.Size() || bytes.Size() - offset < n)
      Damaged("the resource section lies outside the file");
    std::vector<unsigned char> out(n);
    if (!bytes.Read(offset, out.data(), n)) Damaged("the resource section cannot be read");
    return out;
  }
  Damaged("the resource directory lies in no section");
}

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// Writes a tree in the conventional order: the root, the type-level
// directories, the name-level directories, the names, the data entries,
// then the data, each resource aligned to 8.
class SectionWriter {
 public:
  SectionWriter(const ResourceTree& tree, uint32_t rva) : tree_(tree), rva_(rva) {}

  std::vector<unsigned char> Write() {
    Layout();
    out_.assign(end_, 0);
    uint32_t typeDir = typeDirsStart_, languageDir = languageDirsStart_;
    uint32_t dataEntry = dataEntriesStart_, data = dataStart_;
    uint32_t rootEntry = WriteHeader(0, tree_.Entries());
    for (const auto& type : tree_.Entries()) {
      WriteEntry(rootEntry, type.first, kHighBit | typeDir);
      rootEntry += kEntrySize;
      uint32_t typeEntry = WriteHeader(typeDir, type.second);
      typeDir = typeEntry + kEntrySize * static_cast<uint32_t>(type.second.size());
      for (const auto& name : type.second) {
        WriteEntry(typeEntry, name.first, kHighBit | languageDir);
        typeEntry += kEntrySize;
        uint32_t languageEntry = WriteHeader(languageDir, name.second);
        languageDir = languageEntry + kEntrySize * static_cast<uint32_t>(name.second.size());
        for (const auto& language : name.second) {
          WriteEntry(languageEntry, language.first, dataEntry);
          languageEntry += kEntrySize;
          const ResourceData& d = language.second;
          PeStore32(&out_[dataEntry], rva_ + data);
          PeStore32(&out_[dataEntry + 4], static_cast<uint32_t>(d.Bytes.size()));
          PeStore32(&out_[dataEntry + 8], d.CodePage);
          dataEntry += kDataEntrySize;
          std::copy(d.Bytes.begin(), d.Bytes.end(), out_.begin() + data);
          data = AlignUp(data + static_cast<uint32_t>(d.Bytes.size()), kDataAlignment);
        }
      }
    }
    return out_;
  }

 private:
  static uint32_t DirectorySize(size_t entries) {
    return kDirectoryHeaderSize + kEntrySize * static_cast<uint32_t>(entries);
  }

  void PlaceName(const ResourceName& key, uint64_t& at) {
    if (!key.IsName || names_.count(key.Name)) return;
    names_[key.Name] = static_cast<uint32_t>(at);
    at += 2 + 2 * uint64_t(key.Name.size());
  }

  void Layout() {
    uint64_t typeDirs = 0, languageDirs = 0, leaves = 0, data = 0;
    for (const auto& type : tree_.Entries()) {
      typeDirs += DirectorySize(type.second.size());
      for (const auto& name : type.second) {
        languageDirs += DirectorySize(name.second.size());
        leaves += name.second.size();
        for (const auto& language : name.second)
          data += (language.second.Bytes.size() + kDataAlignment - 1) & ~uint64_t(kDataAlignment - 1);
      }
    }
    // Sums of 32-bit offsets of at most 2 GiB cannot overflow 64 bits.
    if (typeDirs + languageDirs + leaves * kDataEntrySize + data > 0x40000000u)
      throw PeError("the resources exceed 1 GiB");
    typeDirsStart_ = DirectorySize(tree_.Entries().size());
    languageDirsStart_ = typeDirsStart_ + static_cast<uint32_t>(typeDirs);
    uint64_t at = languageDirsStart_ + languageDirs;
    for (const auto& type : tree_.Entries()) {
      PlaceName(type.first, at);
      for (const auto& name : type.second) {
        PlaceName(name.first, at);
        for (const auto& language : name.second) PlaceName(language.first, at);
      }
    }
    if (at > 0x40000000u) throw PeError("the resource names exceed 1 GiB");
    dataEntriesStart_ = AlignUp(static_cast<uint32_t>(at), 4);
    dataStart_ = AlignUp(dataEntriesStart_ + kDataEntrySize * static_cast<uint32_t>(leaves),
                         kDataAlignment);
    end_ = dataStart_ + static_cast<uint32_t>(data);
  }

  template <typename Map>
  uint32_t WriteHeader(uint32_t at, const Map& entries) {
    uint16_t named = 0, ids = 0;
    for (const auto& entry : entries) ++(entry.first.IsName ? named : ids);
    PeStore16(&out_[at + 12], named);
    PeStore16(&out_[at + 14], ids);
    return at + kDirectoryHeaderSize;
  }

  void WriteEntry(uint32_t at, const ResourceName& key, uint32_t target) {
    uint32_t word = key.Id;
    if (key.IsName) {
      const uint32_t name = names_[key.Name];
      word = kHighBit | name;
      PeStore16(&out_[name], static_cast<uint16_t>(key.Name.size()));
      for (size_t i = 0; i < key.Name.size(); ++i)
        PeStore16(&out_[name + 2 + 2 * i], static_cast<uint16_t>(key.Name[i]));
    }
    PeStore32(&out_[at], word);
    PeStore32(&out_[at + 4], target);
  }

  const ResourceTree& tree_;
  uint32_t rva_;
  std::map<std::u16string, uint32_t> names_;
  uint32_t typeDirsStart_ = 0, languageDirsStart_ = 0;
  uint32_t dataEntriesStart_ = 0, dataStart_ = 0, end_ = 0;
  std::vector<unsigned char> out_;
};

}  // namespace

ResourceName ResourceName::Number(uint32_t id) {
  ResourceName key;
  key.Id = id;
  return key;
}

ResourceName ResourceName::Named(const std::u16string& name) {
  ResourceName key;
  key.IsName = true;
  key.Name = name;
  return key;
}

bool ResourceName::operator<(const ResourceName& other) const {
  if (IsName != other.IsName) return IsName;
  return IsName ? Name < other.Name : Id < other.Id;
}

bool ResourceName::operator==(const ResourceName& other) const {
  return IsName == other.IsName && (IsName ? Name == other.Name : Id == other.Id);
}

const ResourceTree::Names* ResourceTree::OfType(uint32_t type) const {
  Types::const_iterator found = types_.find(ResourceName::Number(type));
  return found == types_.end() ? nullptr : &found->second;
}

const ResourceTree::Languages* ResourceTree::Find(uint32_t type, const ResourceName& name) const {
  const Names* names = OfType(type);
  if (names == nullptr) return nullptr;
  Names::const_iterator found = names->find(name);
  return found == names->end() ? nullptr : &found->second;
}

const ResourceData* ResourceTree::First(uint32_t type, const ResourceName& name) const {
  const Languages* languages = Find(type, name);
  return languages == nullptr || languages->empty() ? nullptr : &languages->begin()->second;
}

const ResourceData* ResourceTree::FirstOfType(uint32_t type, ResourceName* name,
                                              ResourceName* language) const {
  const Names* names = OfType(type);
  if (names == nullptr) return nullptr;
  for (const auto& entry : *names) {
    if (entry.second.empty()) continue;
    if (name != nullptr) *name = entry.first;
    if (language != nullptr) *language = entry.second.begin()->first;
    return &entry.second.begin()->second;
  }
  return nullptr;
}

void ResourceTree::Put(uint32_t type, const ResourceName& name, uint16_t language,
                       const ResourceData& data) {
  types_[ResourceName::Number(type)][name][ResourceName::Number(language)] = data;
}

void ResourceTree::Remove(uint32_t type, const ResourceName& name) {
  Types::iterator found = types_.find(ResourceName::Number(type));
  if (found == types_.end()) return;
  found->second.erase(name);
  if (found->second.empty()) types_.erase(found);
}

ResourceTree ReadResourceTree(PeBytes& bytes, const PeHeaders& headers) {
  uint32_t rva, size;
  if (!headers.Directory(kPeResourceDirectory, rva, size) || rva == 0) return ResourceTree();
  DirectoryReader reader(SectionBytesFrom(bytes, headers, rva), rva);
  return reader.Read();
}

std::vector<unsigned char> BuildResourceSection(const ResourceTree& tree, uint32_t rva) {
  return SectionWriter(tree, rva).Write();
}
