// What the uninstaller and an upgrade remove, decided from install records
// and from what the disk holds now. Portable (no Windows calls), so it is
// tested natively; the stub asks the disk through InstalledFiles and does
// the removing.
#ifndef QLM_DRIVER_UNINSTALL_PLAN_H
#define QLM_DRIVER_UNINSTALL_PLAN_H

#include "archive/install_record.h"

class KV_StringList;

// The install directory as it is now.
class InstalledFiles {
 public:
  // True when the relative path names a plain file now, with its size (the
  // record's 32 bits, so a larger file never matches) and last-write time
  // in now.
  virtual bool Stamp(const char* path, RecordedStamp& now) const = 0;

 protected:
  ~InstalledFiles() = default;
};

// Whether two relative paths name the same file, as the file system
// compares names.
typedef bool (*SamePathRule)(const char* a, const char* b);

// The portable rule: '\' and '/' alike, ASCII letters in either case. The
// stub adds the system's case mapping for the other letters.
bool SameAsciiPath(const char* a, const char* b);

// Uninstall: the record's files that are still as the install wrote them
// (same size and last-write time), in record order, appended to remove. A
// file the user changed, replaced or removed since is left out.
void FilesToRemove(const InstallRecord& record, const InstalledFiles& disk, KV_StringList& remove);

// Upgrade: the files the earlier record lists that the new version does not
// install (none of newFiles is the same path under same), and that are
// still as the earlier install wrote them, appended to remove.
void FilesDroppedByUpgrade(const InstallRecord& earlier, const KV_StringList& newFiles,
                           SamePathRule same, const InstalledFiles& disk, KV_StringList& remove);

// The directories to try removing, each only if it is empty when its turn
// comes, appended to ordered: deeper paths before the paths above them
// (more components first; among equals, later in directories first), so a
// directory's subdirectories go before it; the empty path (the install
// directory itself) last.
void DirectoriesDeepestFirst(const KV_StringList& directories, KV_StringList& ordered);

// The directories the new record lists after an upgrade: the earlier
// record's, then those the new run made that are not among them (under
// same). The directories an earlier install created stay the product's.
void MergeDirectories(const KV_StringList& earlier, const KV_StringList& madeNow,
                      SamePathRule same, KV_StringList& merged);

#endif
