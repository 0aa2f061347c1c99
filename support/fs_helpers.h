// File-system helpers of the stub: existence tests, directory paths, the
// exclusive-open probe, time and attribute stamping, fresh temporary names.
// Paths are UTF-8, of any length (support/wide_path.h).
#ifndef QLM_SUPPORT_FS_HELPERS_H
#define QLM_SUPPORT_FS_HELPERS_H

#include <stdint.h>

class KV_StringList;

// Same layout as the Win32 FILETIME: 100-ns intervals since 1601, low first.
struct KV_FileTime {
  uint32_t LowDateTime;
  uint32_t HighDateTime;
};

// Words 3 to 9 of a FileEntry: what is stamped on an extracted file.
struct FileStamp {
  uint32_t Attributes;
  KV_FileTime CreationTime;
  KV_FileTime LastAccessTime;
  KV_FileTime LastWriteTime;
};
static_assert(sizeof(FileStamp) == 28, "FileStamp is seven words");

// 1 when the path's attributes can be read (file or directory), else 0.
int PathExists(const char* path);

// 1 when the path exists or was created as a directory, else 0.
int EnsureDirectory(const char* path);

// Creates the path and every missing parent, outermost first, all or
// nothing. The part that names a root is never created: a drive ("C:\",
// or "C:" for the drive's current directory), the current drive's root
// ("\"), a share ("\\server\share\") and the prefixes "\\?\" and
// "\\.\" with the drive, "UNC\server\share\" or volume that follows them.
// Levels are split at backslashes and slashes, except in a "\\?\" path,
// which takes every character as it stands. A level that exists (a file
// too) is taken as it is, also one that another process creates meanwhile.
// The directories made are appended to made (when given), outermost first;
// when a level cannot be created, those this call made are removed again,
// made is left as it was and 0 is returned. 1 when the path now exists.
// One trailing separator is ignored. Throws code 6 for an empty path,
// code 2 on memory.
int CreateDirectoryPath(const char* path, KV_StringList* made = 0);

// How many leading characters of path name the root that
// CreateDirectoryPath never creates (separator included); 0 for a path
// relative to the current directory.
int32_t PathRootLength(const char* path);

// 1 when the file can be opened for reading and writing with no sharing
// (nobody else holds it and it is not read-only); the probe is closed at once.
int CanOpenExclusively(const char* path);

// Sets the three times through a handle opened for reading and writing with
// no sharing. 1 on success, 0 on any failure; never throws.
int ApplyFileTimes(const char* path, const KV_FileTime* creation,
                   const KV_FileTime* lastAccess, const KV_FileTime* lastWrite);

// Times first, then attributes (so a read-only bit cannot block the times).
// 0 for a null path or when either step fails.
int ApplyAttributesAndTimes(const char* path, const FileStamp* stamp);

// A path "<dir>\<prefix><number>" that does not exist at the moment of the
// test. The directory is TMP (if it exists, also with quotes removed), else
// directory, else "\", else ".". Returns a malloc'd string the caller frees,
// or null when memory runs out or every number has been tried (code 2 when
// memory for TMP's text runs out).
char* MakeUniqueTempName(const char* directory, const char* prefix);

// Process-wide state of MakeUniqueTempName (initially 0 and 0, which the
// first call takes as 1 and 0).
extern uint32_t TempNameCounter;
extern uint32_t TempNamePrefixLength;

#endif
