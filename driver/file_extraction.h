// Puts the archive on disk: the extraction root, the progress window, the
// directory table and every file with its contents, times and attributes.
#ifndef QLM_DRIVER_FILE_EXTRACTION_H
#define QLM_DRIVER_FILE_EXTRACTION_H

struct RunState;

// Runs after the stream's settings and directory table have been read.
// Chooses run.ExtractionRoot (the install-location dialog in normal mode, or
// with /S the /D= directory or the proposed one, created without a question;
// a fresh "QLM" directory under the temporary path in temporary mode), each
// after the target checks (install_target.h); shows the progress window
// (counting run.ContentBytes; not with /S), creates the table's directories,
// then reads and writes one file record at a time, filling
// run.ExtractedFiles, run.Entries and run.Outcomes, and logs each directory
// and file. Every directory it creates goes to run.MadeDirectories. The
// progress window is destroyed at the end. Every failure raises
// KV_Exception; KV_Raise then removes what the run made.
void ExtractArchive(RunState& run);

#endif
