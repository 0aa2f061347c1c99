// The requestedExecutionLevel element found in the manifest's text.
#include "cli/stub_manifest.h"

namespace {

const uint32_t kProcessManifestId = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID
const char kElement[] = "<requestedExecutionLevel";

// The element's attribute area: after "<requestedExecutionLevel", up to "/>".
bool ElementSpan(const std::string& text, size_t& begin, size_t& end) {
  size_t element = text.find(kElement);
  if (element == std::string::npos) return false;
  begin = element + sizeof kElement - 1;
  end = text.find("/>", begin);
  return end != std::string::npos && text.find('<', begin) > end;
}

}  // namespace

ResourceTree::Languages* ProcessManifests(ResourceTree& tree) {
  ResourceTree::Types::iterator type = tree.Entries().find(ResourceName::Number(kResourceManifest));
  if (type == tree.Entries().end()) return nullptr;
  ResourceTree::Names::iterator found = type->second.find(ResourceName::Number(kProcessManifestId));
  return found == type->second.end() || found->second.empty() ? nullptr : &found->second;
}

const ResourceTree::Languages* ProcessManifests(const ResourceTree& tree) {
  return ProcessManifests(const_cast<ResourceTree&>(tree));
}

std::string ManifestExecutionLevel(const std::string& manifest) {
  size_t begin, end;
  if (!ElementSpan(manifest, begin, end)) return "";
  const std::string attributes = manifest.substr(begin, end - begin);
  const size_t level = attributes.find(" level=\"");
  if (level == std::string::npos) return "";
  const size_t value = level + 8;
  const size_t quote = attributes.find('"', value);
  return quote == std::string::npos ? "" : attributes.substr(value, quote - value);
}

bool SetManifestExecutionLevel(std::string& manifest, const std::string& level) {
  size_t begin, end;
  if (!ElementSpan(manifest, begin, end)) return false;
  manifest.replace(begin, end - begin, " level=\"" + level + "\" uiAccess=\"false\"");
  return true;
}
