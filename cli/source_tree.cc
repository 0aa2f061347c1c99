// SourceTree: scanning and checking the tree to pack.
#include "cli/source_tree.h"

#include <stdint.h>

#include <map>

#include "cli/platform/code_page.h"
#include "cli/file_time.h"
#include "cli/platform/source_entry.h"
#include "cli/tool_error.h"
#include "cli/windows_name.h"
#include "support/kv_wide_string.h"

namespace {

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

void StampEntry(const EntryStatus& status, FileEntry& entry) {
  entry.DataSize = static_cast<uint32_t>(status.Size);
  entry.Attributes = status.Writable ? kAttributeArchive : kAttributeReadOnly;
  SplitFileTime(status.CreationTime, entry.CreationTime);
  SplitFileTime(status.LastAccessTime, entry.LastAccessTime);
  SplitFileTime(status.LastWriteTime, entry.LastWriteTime);
}

}  // namespace

void CheckWindowsLengths(const std::string& path, const std::u16string& form, size_t pathUnits) {
  if (form.size() > kMaxComponentUnits)
    throw ToolError(path, "name is " + std::to_string(form.size()) +
                              " UTF-16 units long; Windows allows " +
                              std::to_string(kMaxComponentUnits));
  if (pathUnits > kMaxStoredPathUnits)
    throw ToolError(path, "path is " + std::to_string(pathUnits) +
                              " UTF-16 units long; pack stores paths of up to " +
                              std::to_string(kMaxStoredPathUnits) +
                              " (Windows allows 32767 with the installation folder)");
}

SourceTree::SourceTree(const std::string& root, const CodePage& codePage, bool followSymlinks,
                       const ExcludeRules& exclude)
    : codePage_(codePage), followSymlinks_(followSymlinks), exclude_(exclude), totalBytes_(0) {
  EntryStatus status = StatEntry(root, true);
  if (status.Kind != EntryKind::kDirectory) throw ToolError(root, "not a directory");
  storedDirectories_.push_back("");
  openDirectories_.insert({status.Device, status.Inode});
  ScanDirectory(root, Location{"", "", 0, 0});
}

// The rule judges the stored bytes as the reader will: decoded from the
// code page (or as UTF-8) into form, the UTF-16 that Windows gets.
std::string SourceTree::StoredName(const std::string& path, const std::string& name,
                                   std::u16string& form) const {
  if (!IsUtf8Text(name))
    throw ToolError(path, "name is not valid UTF-8 (rename it: an installer stores text)");
  std::string stored;
  if (!codePage_.Encode(name, stored) || stored.size() > INT32_MAX)
    throw ToolError(path, "name cannot be written in code page " + codePage_.Name());
  KV_WideString judged;
  if (const char* problem = JudgeStoredName(codePage_, stored.data(),
                                            static_cast<int32_t>(stored.size()), kNameComponent,
                                            judged))
    throw ToolError(path, problem);
  form.assign(judged.Units(), static_cast<size_t>(judged.Length()));
  return stored;
}

void SourceTree::ScanDirectory(const std::string& path, const Location& here) {
  struct Subdirectory {
    std::string path;
    Location where;
    uint64_t device, inode;
  };
  std::vector<Subdirectory> subdirectories;
  std::map<std::u16string, std::string> folded;  // Windows sees one name per key
  for (const std::string& name : ListDirectory(path)) {
    if (exclude_.Excludes(Join(here.relative, name))) continue;
    std::string childPath = Join(path, name);
    EntryStatus status = StatEntry(childPath, false);
    bool viaLink = status.Kind == EntryKind::kSymlink;
    if (viaLink) {
      if (!followSymlinks_)
        throw ToolError(childPath, "symbolic link refused (--follow-symlinks packs its target)");
      status = StatEntry(childPath, true);
    }
    std::u16string form;
    std::string stored = StoredName(childPath, name, form);
    auto clash = folded.emplace(UpcaseName(form), name);
    if (!clash.second)
      throw ToolError(childPath, "name differs from '" + clash.first->second +
                                     "' only in case; Windows cannot hold both");
    const size_t units = (here.stored.empty() ? 0 : here.units + 1) + form.size();
    CheckWindowsLengths(childPath, form, units);
    if (status.Kind == EntryKind::kDirectory) {
      Location where{Join(here.relative, name),
                     here.stored.empty() ? stored : here.stored + "\\" + stored, 0, units};
      subdirectories.push_back({childPath, where, status.Device, status.Inode});
    } else if (status.Kind == EntryKind::kFile) {
      if (status.Size >= kArchiveSizeLimit) throw ToolError(childPath, "file of 4 GiB or more refused");
      SourceFile file;
      file.Path = childPath;
      file.RelativePath = Join(here.relative, name);
      file.StoredName = stored;
      file.PathUnits = units;
      file.Entry = FileEntry();
      file.Entry.DirIndex = here.dirIndex;
      file.ViaLink = viaLink;
      file.Device = status.Device;
      file.Inode = status.Inode;
      StampEntry(status, file.Entry);
      totalBytes_ += status.Size;
      files_.push_back(file);
    } else {
      throw ToolError(childPath, "special file refused (not a regular file or directory)");
    }
  }
  for (Subdirectory& sub : subdirectories) {
    // Only a followed link can lead back into a directory being scanned.
    if (!openDirectories_.insert({sub.device, sub.inode}).second)
      throw ToolError(sub.path, "symbolic link loop refused");
    sub.where.dirIndex = static_cast<uint32_t>(storedDirectories_.size());
    storedDirectories_.push_back(sub.where.stored);
    ScanDirectory(sub.path, sub.where);
    openDirectories_.erase({sub.device, sub.inode});
  }
}
