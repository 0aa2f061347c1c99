// The install record on disk: read from the end of an uninstaller, and the
// Win32 side of the removal plans (the disk as it is now, names compared as
// the file system compares them, files and directories removed).
#ifndef QLM_DRIVER_RECORD_FILE_H
#define QLM_DRIVER_RECORD_FILE_H

#include <windows.h>

#include "driver/uninstall_plan.h"

// Reads the record that ends the file open as file (of size bytes). Null
// when it is there and well formed; kNoRecord when the file does not end in
// a record's footer; else what is wrong with it.
extern const char kNoRecord[];
const char* ReadRecordOf(HANDLE file, uint64_t size, InstallRecord& record);

// True when the file (of size bytes) ends in a record's footer: it is an
// uninstaller, whether or not the record is well formed.
bool CarriesInstallRecord(HANDLE file, uint64_t size);

// As ReadRecordOf for the file at path; kNoRecord also when it cannot be opened.
const char* ReadRecordAt(const char* path, InstallRecord& record);

// The files below root (UTF-8, ends in '\') as the system reports them.
class DiskFiles : public InstalledFiles {
 public:
  explicit DiskFiles(const KV_String& root) : root_(root) {}
  bool Stamp(const char* path, RecordedStamp& now) const override;

 private:
  const KV_String& root_;
};

// Names as NTFS compares them: each unit through the system's uppercase
// table.
bool SameSystemPath(const char* a, const char* b);

// Deletes the file (clearing a read-only bit first); false when it stays.
bool RemoveFile(const char* path);

// Removes the directory when it is empty; false when it stays.
bool RemoveEmptyDirectory(const char* path);

// Removal of paths relative to the run's root (run.ExtractionRoot), each
// one logged "removed", and a file that stays "kept" when logKept.
// RemoveListedFiles is false when a file stayed. Directories go only when
// empty, in the order given (deepest first); an empty path (the root
// itself) is skipped.
struct RunState;
bool RemoveListedFiles(RunState& run, const KV_StringList& files, bool logKept);
void RemoveListedDirectories(RunState& run, const KV_StringList& directories);

#endif
