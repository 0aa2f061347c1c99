// libFuzzer target over the PE reader and the resource-section writer:
// arbitrary bytes read as a stub, as list reads an installer's (its
// appearance), and, when their resource tree can be read, rebuilt with it
// as pack rebuilds a stub. A rebuilt image must read back as a PE image
// holding the same tree; a PeError is an expected refusal, a crash, a
// sanitizer report or a tree that changes is a finding.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "cli/stub_branding.h"
#include "pe/pe_error.h"
#include "pe/resource_section.h"
#include "pe/resource_tree.h"

namespace {

bool SameTree(const ResourceTree& a, const ResourceTree& b) {
  if (a.Entries().size() != b.Entries().size()) return false;
  for (const auto& type : a.Entries()) {
    auto other = b.Entries().find(type.first);
    if (other == b.Entries().end() || other->second.size() != type.second.size()) return false;
    for (const auto& name : type.second) {
      auto otherName = other->second.find(name.first);
      if (otherName == other->second.end() || otherName->second.size() != name.second.size())
        return false;
      for (const auto& language : name.second) {
        auto otherLanguage = otherName->second.find(language.first);
        if (otherLanguage == otherName->second.end() ||
            otherLanguage->second.Bytes != language.second.Bytes ||
            otherLanguage->second.CodePage != language.second.CodePage)
          return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DescribeStub(data, size);
  ResourceTree tree;
  std::vector<unsigned char> rebuilt;
  try {
    PeBuffer bytes(data, size);
    PeHeaders headers;
    if (size > 0xFFFFFFFFu || !headers.Read(data, static_cast<uint32_t>(size))) return 0;
    tree = ReadResourceTree(bytes, headers);
    rebuilt = ReplaceResources(std::vector<unsigned char>(data, data + size), tree);
  } catch (const PeError&) {
    return 0;
  }
  PeBuffer bytes(rebuilt.data(), rebuilt.size());
  PeHeaders headers;
  if (!headers.Read(rebuilt.data(), static_cast<uint32_t>(rebuilt.size()))) {
    fprintf(stderr, "the rebuilt image is no PE image\n");
    abort();
  }
  try {
    if (!SameTree(ReadResourceTree(bytes, headers), tree)) {
      fprintf(stderr, "the rebuilt image holds another resource tree\n");
      abort();
    }
  } catch (const PeError& e) {
    fprintf(stderr, "the rebuilt image's resources cannot be read: %s\n", e.what());
    abort();
  }
  return 0;
}
