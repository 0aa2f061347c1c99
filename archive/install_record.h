// InstallRecord: what an application install put on disk, kept at the end of
// the uninstaller it wrote (docs/FORMAT.md, "The install record"): the
// product, where it was registered, the files with the size and last-write
// time they were written with, the directories the install created and the
// shortcuts it made. The stub writes it after a successful install; the
// uninstaller and a later install over the same directory read it back. One
// format, one writer and one parser, for every side.
#ifndef QLM_ARCHIVE_INSTALL_RECORD_H
#define QLM_ARCHIVE_INSTALL_RECORD_H

#include <stdint.h>

#include "support/kv_string.h"
#include "support/kv_string_list.h"

enum : uint32_t {
  kRecordMagic = 0x524D4C51,  // "QLMR" as it stands in the file: the last word
  kRecordVersion = 1,
  kRecordFooterSize = 8,      // word BodySize, word Magic
  kRecordDigestSize = 16,     // MD5 of the body, before the footer
  kMaxRecordBodySize = 64u << 20,  // a larger record is refused unread
};

// A file's state as the record keeps it: its size, and its last-write time
// as a FILETIME (low word first).
struct RecordedStamp {
  uint32_t Size;
  uint32_t LastWrite[2];
};

// Paths are UTF-8, relative, '\' between components. Directories lists the
// directories the install created, outermost first, the empty path standing
// for the install directory itself; Files and Stamps run in parallel.
struct InstallRecord {
  InstallRecord();

  KV_String ProductId;
  uint32_t Scope;              // kScopeUser or kScopeMachine: where it was registered
  KV_StringList Directories;
  KV_StringList Files;
  KV_String Stamps;            // Files.Count RecordedStamps, back to back
  KV_StringList Shortcuts;     // below the scope's Start-menu Programs, without ".lnk"

  void AddFile(const char* path, uint32_t size, const uint32_t lastWrite[2]);
  const RecordedStamp& StampAt(int32_t index) const;  // index below Files.Count

 private:
  InstallRecord(const InstallRecord&);
  InstallRecord& operator=(const InstallRecord&);
};

// Appends the record's bytes to out: the body, its MD5, the footer.
// Raises KV_Exception code 2 when memory runs short.
void WriteInstallRecord(const InstallRecord& record, KV_String& out);

// The record's whole size (body, digest and footer) as told by the 8 bytes
// that end a file; 0 when they are not a record's footer (no magic, or a
// body size beyond the limit). The caller checks that the file holds that many.
uint32_t InstallRecordSize(const unsigned char footer[kRecordFooterSize]);

// Decodes the size bytes of a whole record (as InstallRecordSize measured
// it) into record, which must be empty. Null when it is well formed; else
// what is wrong (a digest that does not match, a field past the body's end,
// bytes left over, an unknown version or scope, text that is not UTF-8, a
// path the name rule refuses). Raises code 2 when memory runs short.
const char* ParseInstallRecord(const unsigned char* bytes, uint32_t size, InstallRecord& record);

#endif
