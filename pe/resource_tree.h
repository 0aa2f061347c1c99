// ResourceTree: the resources of a PE image as the three levels of its
// resource directory (type, name, language) over each resource's bytes;
// read from an image with a bounds check on everything, and written back
// as the contents of a new resource section.
#ifndef QLM_PE_RESOURCE_TREE_H
#define QLM_PE_RESOURCE_TREE_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "pe/pe_headers.h"

// Resource types (RT_*).
enum ResourceType {
  kResourceIcon = 3,
  kResourceDialog = 5,
  kResourceString = 6,
  kResourceGroupIcon = 14,
  kResourceVersion = 16,
  kResourceManifest = 24,
};

// US English, the language of the stub's resources.
const uint16_t kLanguageEnglishUs = 0x0409;

// The key of an entry at one level: a number, or a name of UTF-16 code units.
struct ResourceName {
  bool IsName = false;
  uint32_t Id = 0;  // below 0x80000000
  std::u16string Name;

  static ResourceName Number(uint32_t id);
  static ResourceName Named(const std::u16string& name);
  // The directory's order: names first, by code units, then numbers.
  bool operator<(const ResourceName& other) const;
  bool operator==(const ResourceName& other) const;
};

struct ResourceData {
  std::vector<unsigned char> Bytes;
  uint32_t CodePage = 0;
};

class ResourceTree {
 public:
  typedef std::map<ResourceName, ResourceData> Languages;
  typedef std::map<ResourceName, Languages> Names;
  typedef std::map<ResourceName, Names> Types;

  Types& Entries() { return types_; }
  const Types& Entries() const { return types_; }
  bool Empty() const { return types_.empty(); }

  // The resources of a type, or null.
  const Names* OfType(uint32_t type) const;
  // The languages of one resource, or null.
  const Languages* Find(uint32_t type, const ResourceName& name) const;
  // The resource in its first language (the lowest id), or null.
  const ResourceData* First(uint32_t type, const ResourceName& name) const;
  // The first resource of a type (in the directory's order) that has a
  // language, in its first language; null when there is none. name and
  // language, when given, receive its keys.
  const ResourceData* FirstOfType(uint32_t type, ResourceName* name = nullptr,
                                  ResourceName* language = nullptr) const;
  // Adds or replaces one resource in one language.
  void Put(uint32_t type, const ResourceName& name, uint16_t language, const ResourceData& data);
  // Removes a resource in every language (and the type once it is empty).
  void Remove(uint32_t type, const ResourceName& name);

 private:
  Types types_;
};

// Reads the tree of the image's resource directory (data directory entry
// 2); an empty tree when the entry is 0. Throws PeError when the directory
// does not lie inside one section, when an entry, name or data entry
// points outside that section, the tree is not exactly three levels deep,
// a directory is reached twice or holds the same key twice, or the tree is
// larger than its section could hold without overlapping entries.
ResourceTree ReadResourceTree(PeBytes& bytes, const PeHeaders& headers);

// The contents of a resource section that holds tree and starts at rva:
// directories, names, data entries and the data (each aligned to 8), with
// every time stamp and version field 0.
std::vector<unsigned char> BuildResourceSection(const ResourceTree& tree, uint32_t rva);

#endif
