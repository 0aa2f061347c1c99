// StubBranding: the options checked and turned into resources, the stub's
// resource tree changed and its resource section rebuilt; list's reading.
#include "cli/stub_branding.h"

#include <fcntl.h>
#include <stdint.h>

#include <algorithm>
#include <set>

#include "cli/stub_manifest.h"
#include "cli/tool_error.h"
#include "cli/platform/tool_file.h"
#include "pe/dialog_template.h"
#include "pe/pe_error.h"
#include "pe/resource_section.h"
#include "pe/resource_tree.h"
#include "pe/string_table.h"
#include "pe/utf16.h"
#include "support/window_caption.h"

namespace {

// The stub's resources that carry its titles.
const uint32_t kProgressDialog = 103;
const uint32_t kInstallDialog = 104;
const uint32_t kNewGroupIcon = 128;  // for a stub without any icon
const size_t kMaxTitleUnits = 255;
const uint64_t kMaxIconFile = 64u << 20;

// UTF-16 of an option's text: UTF-8 without control characters.
std::u16string OptionText(const std::string& option, const std::string& value) {
  std::u16string text;
  if (!Utf8ToUtf16(value, text)) throw UsageError(option + " is not valid UTF-8 text");
  for (char16_t unit : text)
    if (unit < 0x20 || unit == 0x7F)
      throw UsageError(option + " must not hold control characters (tabs, line breaks...)");
  return text;
}

std::u16string Ascii(const char* text) {
  std::u16string out;
  while (*text) out += static_cast<char16_t>(*text++);
  return out;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<IconImage> ReadIcon(const std::string& path) {
  if (!ToolFile::Exists(path)) throw ToolError(path, "icon file not found");
  ToolFile file = ToolFile::Open(path, O_RDONLY);
  const uint64_t size = file.Size();
  if (size > kMaxIconFile) throw ToolError(path, "icon file of more than 64 MiB refused");
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  file.ReadAt(0, bytes.data(), bytes.size());
  try {
    return ReadIconFile(bytes);
  } catch (const PeError& e) {
    throw ToolError(path, std::string("malformed icon file: ") + e.what());
  }
}

VersionInfo ReadVersionOptions(const ToolOptions& o, const std::string& productName,
                               const std::string& output) {
  VersionInfo info;
  std::u16string version;
  if (!o.ProductVersion.empty()) {
    if (!ParseVersionNumber(o.ProductVersion, info.FileVersion))
      throw UsageError("--product-version must be X.Y.Z or X.Y.Z.W, each part a number from 0 "
                       "to 65535, not '" + o.ProductVersion + "'");
    std::copy(info.FileVersion, info.FileVersion + 4, info.ProductVersion);
    version = OptionText("--product-version", o.ProductVersion);
  }
  const std::u16string product = OptionText(
      o.VersionProductName.empty() ? "--name" : "--product-name",
      o.VersionProductName.empty() ? productName : o.VersionProductName);
  const std::u16string description = o.Description.empty()
                                         ? product + u" Setup"
                                         : OptionText("--description", o.Description);
  std::u16string file = OptionText("-o", BaseName(output)), internal = file;
  const size_t dot = internal.rfind(u'.');
  if (dot != std::u16string::npos && dot != 0) internal.erase(dot);
  const std::pair<const char*, std::u16string> strings[] = {
      {"CompanyName", OptionText("--company", o.Company)},
      {"FileDescription", description},
      {"FileVersion", version},
      {"InternalName", internal},
      {"LegalCopyright", OptionText("--copyright", o.Copyright)},
      {"OriginalFilename", file},
      {"ProductName", product},
      {"ProductVersion", version},
  };
  for (const auto& entry : strings)
    if (!entry.second.empty()) info.Strings.emplace_back(Ascii(entry.first), entry.second);
  return info;
}

// Replaces the first group icon and the icon images only it used.
void SetIcon(ResourceTree& tree, const std::vector<IconImage>& images) {
  ResourceName group = ResourceName::Number(kNewGroupIcon);
  uint16_t language = kLanguageEnglishUs;
  std::set<uint32_t> dropped, kept;
  ResourceName firstLanguage;
  if (tree.FirstOfType(kResourceGroupIcon, &group, &firstLanguage)) {
    for (const auto& name : *tree.OfType(kResourceGroupIcon))
      for (const auto& variant : name.second) {
        std::vector<GroupIconEntry> entries;
        ReadGroupIcon(variant.second.Bytes, entries);
        for (const GroupIconEntry& e : entries) (name.first == group ? dropped : kept).insert(e.Id);
      }
    if (!firstLanguage.IsName) language = static_cast<uint16_t>(firstLanguage.Id);
  }
  tree.Remove(kResourceGroupIcon, group);
  uint32_t next = 1;
  for (uint32_t id : dropped)
    if (!kept.count(id)) tree.Remove(kResourceIcon, ResourceName::Number(id));
  if (const ResourceTree::Names* icons = tree.OfType(kResourceIcon))
    for (const auto& name : *icons)
      if (!name.first.IsName && name.first.Id >= next) next = name.first.Id + 1;
  if (next + images.size() > 0x10000) throw PeError("no free icon resource ids");
  ResourceData data;
  data.Bytes = GroupIconResource(images, static_cast<uint16_t>(next));
  tree.Put(kResourceGroupIcon, group, language, data);
  for (size_t i = 0; i < images.size(); ++i) {
    data.Bytes = images[i].Bytes;
    tree.Put(kResourceIcon, ResourceName::Number(next + static_cast<uint32_t>(i)), language, data);
  }
}

void SetVersion(ResourceTree& tree, const VersionInfo& info) {
  const ResourceName one = ResourceName::Number(1);
  tree.Remove(kResourceVersion, one);
  ResourceData data;
  data.Bytes = BuildVersionResource(info);
  tree.Put(kResourceVersion, one, kLanguageEnglishUs, data);
}

// The dialogs' captions and the message boxes' captions, in every language
// the stub has them in. Returns how many resources changed.
size_t SetTitle(ResourceTree& tree, const std::u16string& title) {
  size_t changed = 0;
  ResourceTree::Types& types = tree.Entries();
  ResourceTree::Types::iterator dialogs = types.find(ResourceName::Number(kResourceDialog));
  for (uint32_t id : {kProgressDialog, kInstallDialog}) {
    if (dialogs == types.end()) break;
    ResourceTree::Names::iterator found = dialogs->second.find(ResourceName::Number(id));
    if (found == dialogs->second.end()) continue;
    for (auto& variant : found->second) {
      variant.second.Bytes = WithDialogCaption(variant.second.Bytes, title);
      ++changed;
    }
  }
  ResourceTree::Types::iterator strings = types.find(ResourceName::Number(kResourceString));
  const ResourceName block = ResourceName::Number(StringBlockId(QLM_SETUP_CAPTION_ID));
  if (strings != types.end() && strings->second.count(block)) {
    for (auto& variant : strings->second[block]) {
      std::vector<std::u16string> texts;
      if (!ReadStringBlock(variant.second.Bytes, texts))
        throw PeError("the stub's string table is damaged");
      texts[StringBlockIndex(QLM_SETUP_CAPTION_ID)] = title;
      texts[StringBlockIndex(QLM_ERROR_CAPTION_ID)] = title;
      variant.second.Bytes = BuildStringBlock(texts);
    }
  }
  return changed;
}

// Writes the level into every language of the process manifest; true when
// a text changed.
bool SetLevel(ResourceTree& tree, const BrandingChoice& choice, const std::string& stubPath) {
  if (choice.ExecutionLevel.empty()) return false;
  ResourceTree::Languages* manifests = ProcessManifests(tree);
  if (manifests == nullptr) {
    if (choice.ExecutionLevelAsked)
      throw ToolError(stubPath, "stub has no manifest (resource 24, id 1)");
    return false;
  }
  bool changed = false;
  for (auto& variant : *manifests) {
    std::vector<unsigned char>& bytes = variant.second.Bytes;
    std::string text(bytes.begin(), bytes.end());
    if (ManifestExecutionLevel(text) == choice.ExecutionLevel) continue;
    if (!SetManifestExecutionLevel(text, choice.ExecutionLevel))
      throw ToolError(stubPath, "the stub's manifest has no requestedExecutionLevel element");
    bytes.assign(text.begin(), text.end());
    changed = true;
  }
  return changed;
}

std::string Utf8Of(const std::u16string& text) { return Utf16ToUtf8(text); }

std::string CaptionOf(const ResourceTree& tree, uint32_t id) {
  const ResourceData* dialog = tree.First(kResourceDialog, ResourceName::Number(id));
  std::u16string caption;
  if (dialog == nullptr || !ReadDialogCaption(dialog->Bytes, caption)) return "";
  return Utf8Of(caption);
}

}  // namespace

BrandingChoice ReadBrandingOptions(const ToolOptions& options, const std::string& productName,
                                   const std::string& output) {
  BrandingChoice choice;
  if (!options.Title.empty()) {
    choice.HasTitle = true;
    choice.Title = OptionText("--title", options.Title);
    if (choice.Title.size() > kMaxTitleUnits)
      throw UsageError("--title is longer than 255 characters");
  }
  choice.HasVersion = !options.ProductVersion.empty() || !options.Company.empty() ||
                      !options.Description.empty() || !options.Copyright.empty() ||
                      !options.VersionProductName.empty();
  if (choice.HasVersion) choice.Version = ReadVersionOptions(options, productName, output);
  if (!options.IconPath.empty()) {
    choice.HasIcon = true;
    choice.IconPath = options.IconPath;
    choice.Icon = ReadIcon(options.IconPath);
  }
  return choice;
}

std::vector<unsigned char> BrandStub(const std::vector<unsigned char>& stub,
                                     const BrandingChoice& choice, const std::string& stubPath) {
  ResourceTree tree;
  try {
    PeBuffer bytes(stub.data(), stub.size());
    PeHeaders headers;
    // pack refuses stubs of 4 GiB or more.
    if (!headers.Read(stub.data(), static_cast<uint32_t>(stub.size())))
      throw PeError("not a PE image");
    tree = ReadResourceTree(bytes, headers);
  } catch (const PeError& e) {
    if (choice.Any()) throw ToolError(stubPath, std::string("cannot brand this stub: ") + e.what());
    // No manifest to write a level into.
    if (choice.ExecutionLevelAsked) throw ToolError(stubPath, "stub has no manifest (resource 24, id 1)");
    return stub;
  }
  const bool levelChanged = SetLevel(tree, choice, stubPath);
  if (!levelChanged && !choice.Any()) return stub;
  try {
    if (choice.HasIcon) SetIcon(tree, choice.Icon);
    if (choice.HasVersion) SetVersion(tree, choice.Version);
    if (choice.HasTitle && SetTitle(tree, choice.Title) == 0)
      throw PeError("no dialog to give the title (dialogs 103 and 104)");
    return ReplaceResources(stub, tree);
  } catch (const PeError& e) {
    throw ToolError(stubPath, std::string(choice.Any() ? "cannot brand this stub: "
                                                       : "cannot rebuild this stub's resources: ") +
                                  e.what());
  }
}

StubAppearance DescribeStub(const unsigned char* image, size_t size) {
  StubAppearance out;
  ResourceTree tree;
  try {
    PeBuffer bytes(image, size);
    PeHeaders headers;
    // An installer's stub lies below 4 GiB.
    if (!headers.Read(image, static_cast<uint32_t>(size))) return out;
    tree = ReadResourceTree(bytes, headers);
  } catch (const PeError&) {
    return out;
  }
  if (const ResourceTree::Languages* manifests = ProcessManifests(tree)) {
    const std::vector<unsigned char>& bytes = manifests->begin()->second.Bytes;
    out.ExecutionLevel = ManifestExecutionLevel(std::string(bytes.begin(), bytes.end()));
  }
  if (const ResourceData* group = tree.FirstOfType(kResourceGroupIcon))
    ReadGroupIcon(group->Bytes, out.Icon);
  VersionInfo info;
  const ResourceData* version = tree.First(kResourceVersion, ResourceName::Number(1));
  if (version != nullptr && ReadVersionResource(version->Bytes, info)) {
    out.HasVersion = true;
    out.FileVersion = VersionNumberText(info.FileVersion);
    out.ProductVersion = VersionNumberText(info.ProductVersion);
    for (const auto& entry : info.Strings)
      out.VersionStrings.emplace_back(Utf8Of(entry.first), Utf8Of(entry.second));
  }
  out.Title = CaptionOf(tree, kInstallDialog);
  out.ProgressTitle = CaptionOf(tree, kProgressDialog);
  return out;
}
