// RunState: the objects of one extraction run, and the process-wide strings.
#include "driver/run_state.h"

#include <stdlib.h>
#include <string.h>

// Constructed empty in this order before WinMain, destroyed in reverse at exit.
KV_String DefaultInstallDir;
KV_String TargetDir;
KV_String ProductName;
uint32_t StreamMask;
uint32_t StreamFlags;

RunState::RunState(HINSTANCE instance)
    : Instance(instance), Entries(NULL), ProgramEnded(false), ProgramExitValue(0),
      Reader(NULL, 0) {
  // The executable: read-only, others may read it too, the whole file.
  memset(&OwnFileSpec, 0, sizeof OwnFileSpec);
  OwnFileSpec.DesiredAccess = GENERIC_READ;
  OwnFileSpec.ShareMode = FILE_SHARE_READ;
  OwnFileSpec.CreationDisposition = OPEN_EXISTING;
  OwnFileSpec.FlagsAndAttributes =
      FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
  OwnFileSpec.PageProtection = PAGE_READONLY;
  OwnFileSpec.ViewAccess = FILE_MAP_READ;
  // An extracted file: created afresh at its final size, nobody else in.
  memset(&OutputSpec, 0, sizeof OutputSpec);
  OutputSpec.DesiredAccess = GENERIC_READ | GENERIC_WRITE;
  OutputSpec.CreationDisposition = CREATE_ALWAYS;
  OutputSpec.FlagsAndAttributes = FILE_ATTRIBUTE_NORMAL;
  OutputSpec.PageProtection = PAGE_READWRITE;
  OutputSpec.ViewAccess = FILE_MAP_WRITE;
}

// The FileEntry array goes first; the members follow in reverse order,
// which unmaps and closes both files.
RunState::~RunState() { free(Entries); }
