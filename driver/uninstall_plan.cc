// The removal plans of the uninstaller and of an upgrade.
#include "driver/uninstall_plan.h"

#include "support/kv_string_list.h"

namespace {

char Folded(char c) {
  if (c == '/') return '\\';
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the file at the path is still as the record wrote it.
bool Unchanged(const InstallRecord& record, int32_t i, const InstalledFiles& disk) {
  RecordedStamp now;
  const RecordedStamp& then = record.StampAt(i);
  return disk.Stamp(record.Files.TextAt(i), now) && now.Size == then.Size &&
         now.LastWrite[0] == then.LastWrite[0] && now.LastWrite[1] == then.LastWrite[1];
}

bool Listed(const KV_StringList& list, const char* path, SamePathRule same) {
  for (int32_t i = 0; i < list.Count; ++i)
    if (same(list.TextAt(i) ? list.TextAt(i) : "", path)) return true;
  return false;
}

// Components of a relative path; 0 for the empty path.
int32_t Depth(const char* path) {
  if (!path || !*path) return 0;
  int32_t depth = 1;
  for (; *path; ++path)
    if (*path == '\\' || *path == '/') ++depth;
  return depth;
}

}  // namespace

bool SameAsciiPath(const char* a, const char* b) {
  for (; Folded(*a) == Folded(*b); ++a, ++b)
    if (!*a) return true;
  return false;
}

void FilesToRemove(const InstallRecord& record, const InstalledFiles& disk, KV_StringList& remove) {
  for (int32_t i = 0; i < record.Files.Count; ++i)
    if (Unchanged(record, i, disk)) remove.AddCopy(record.Files.TextAt(i));
}

void FilesDroppedByUpgrade(const InstallRecord& earlier, const KV_StringList& newFiles,
                           SamePathRule same, const InstalledFiles& disk, KV_StringList& remove) {
  for (int32_t i = 0; i < earlier.Files.Count; ++i)
    if (!Listed(newFiles, earlier.Files.TextAt(i), same) && Unchanged(earlier, i, disk))
      remove.AddCopy(earlier.Files.TextAt(i));
}

void DirectoriesDeepestFirst(const KV_StringList& directories, KV_StringList& ordered) {
  int32_t deepest = 0;
  for (int32_t i = 0; i < directories.Count; ++i) {
    const int32_t depth = Depth(directories.TextAt(i));
    if (depth > deepest) deepest = depth;
  }
  for (int32_t depth = deepest; depth >= 0; --depth)
    for (int32_t i = directories.Count - 1; i >= 0; --i)
      if (Depth(directories.TextAt(i)) == depth) ordered.AddCopy(directories.TextAt(i));
}

void MergeDirectories(const KV_StringList& earlier, const KV_StringList& madeNow,
                      SamePathRule same, KV_StringList& merged) {
  for (int32_t i = 0; i < earlier.Count; ++i) merged.AddCopy(earlier.TextAt(i));
  for (int32_t i = 0; i < madeNow.Count; ++i) {
    const char* path = madeNow.TextAt(i) ? madeNow.TextAt(i) : "";
    if (!Listed(merged, path, same)) merged.AddCopy(path);
  }
}
