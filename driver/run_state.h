// The objects of one extraction run, and the process-wide state they share
// with the dialogs and the stream reader. Every path and text in them is
// UTF-8 (an archive's texts without the UTF-8 flag are turned into it as
// they are read); support/wide_path.h hands them to the system.
#ifndef QLM_DRIVER_RUN_STATE_H
#define QLM_DRIVER_RUN_STATE_H

#include <windows.h>

#include <stdint.h>

#include "archive/archive_format.h"
#include "archive/archive_reader.h"
#include "archive/install_options.h"
#include "archive/self_check.h"
#include "driver/command_line.h"
#include "driver/extracted_file.h"
#include "driver/installer_bytes.h"
#include "driver/progress_window.h"
#include "driver/run_log.h"
#include "support/kv_string.h"
#include "support/kv_string_list.h"

// Process-wide, constructed empty before WinMain and destroyed at exit.
extern KV_String DefaultInstallDir;  // from the stream; the dialog's proposal
extern KV_String TargetDir;          // set by the install-location dialog, ends in '\'
extern KV_String ProductName;        // from the stream; shown in the dialog
extern uint32_t StreamMask;
extern uint32_t StreamFlags;         // bit 0 (kFlagTemporary): temporary mode

// What the run did to each file of ExtractedFiles: nothing yet (its
// creation failed, so the run made nothing there), created it, or replaced
// a file of that name (one that was there before, or one the run wrote
// earlier under the same name).
enum FileOutcome : uint8_t { kFileNotWritten = 0, kFileCreated = 1, kFileReplaced = 2 };

// Everything one run owns. Members are constructed empty in this order and
// destroyed in reverse when the run ends without failure; a failure ends
// the process, which releases them all. What the run made (Outcomes for
// the files, MadeDirectories) is what a failure removes, and all that
// temporary mode removes at its end.
struct RunState {
  explicit RunState(HINSTANCE instance);
  ~RunState();

  HINSTANCE Instance;            // module holding the dialog templates
  InstallerSwitches Switches;    // from the command line
  const char16_t* Arguments;     // the command line after the installer's name
  RunLog Log;                    // /LOG=; closed when not asked for

  InstallerBytes OwnFile;        // the executable, open to read, whole run
  KV_StringList Directories;     // directory table; entry 0 is the root
  KV_StringList TableFiles;      // relative path of each file of the table, in order
  KV_StringList ExtractedFiles;  // full path of each extracted file, in order
  KV_StringList MadeDirectories; // each directory the run created, outermost
                                 // first: the target's missing parents (or
                                 // the temporary root), then the table's
  KV_String DataKey;
  KV_String ProgramToRun;        // empty: nothing to start
  KV_String ExtractionRoot;      // ends in a backslash
  KV_String CurrentPath;
  KV_String ScratchName;
  uint64_t ContentBytes;         // every file's DataSize added up
  FileEntry* Entries;            // FileCount records, malloc'd by extraction;
                                 // null until then, freed by the frame
  uint8_t* Outcomes;             // FileOutcome of each entry, allocated with them
  ProgressWindow Progress;       // extraction's window; none in silent runs
  ExtractedFile Output;          // the file being written
  bool UncheckedWrites;          // temporary mode writing while the digest
                                 // check still runs
  bool Installed;                // normal mode: every file is in place, so a
                                 // program that cannot start keeps them
  bool ProgramEnded;             // temporary mode: the program ran and ended
  DWORD ProgramExitValue;        // its exit value, once it ended
  ArchiveReader Reader;          // over OwnFile once the self-check ran
  ImageLayout Layout;            // of OwnFile, from the self-check
  InstallOptions Options;        // the settings area's records

 private:
  RunState(const RunState&);
  RunState& operator=(const RunState&);
};

#endif
