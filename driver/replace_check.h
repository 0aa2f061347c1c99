// The check before an install over existing files: every file the run will
// replace must be free to replace, so that a program still running from
// the install directory cannot leave it half updated.
#ifndef QLM_DRIVER_REPLACE_CHECK_H
#define QLM_DRIVER_REPLACE_CHECK_H

#include "archive/archive_reader.h"

struct RunState;

// Collects the relative path (UTF-8, '\' between components, also where
// the archive has '/') of every file
// of the table into run.TableFiles, as ValidateFileTable reads the records;
// the run's directory table must be read (and in UTF-8) by then. A record
// whose DirIndex lies outside the table is listed by its name alone:
// extraction refuses it.
class TablePaths : public FileTableVisitor {
 public:
  explicit TablePaths(RunState& run) : run_(run) {}
  void Visit(const KV_String& name, const FileEntry& entry) override;

 private:
  TablePaths(const TablePaths&);
  TablePaths& operator=(const TablePaths&);
  RunState& run_;
};

// Before anything is written or removed below run.ExtractionRoot: each of
// files (relative paths) that exists there must open with no sharing (for
// reading only when it is read-only, which extraction and removal clear).
// One that does not gets a Retry/Cancel box naming it (Retry checks it
// again; Cancel ends the run as the install dialog's Cancel does); with /S
// the run ends at once with a sharing violation naming it (exit value 3).
// A directory in a file's place is left to the caller, which refuses it.
void CheckFilesFree(RunState& run, const KV_StringList& files);

#endif
