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
    : Instance(instance), ContentBytes(0), Entries(NULL), Outcomes(NULL), UncheckedWrites(false),
      Installed(false), ProgramEnded(false), ProgramExitValue(0), Reader(NULL, 0) {
  // The executable: read-only, others may read it too, the whole file.
  memset(&OwnFileSpec, 0, sizeof OwnFileSpec);
  OwnFileSpec.DesiredAccess = GENERIC_READ;
  OwnFileSpec.ShareMode = FILE_SHARE_READ;
  OwnFileSpec.CreationDisposition = OPEN_EXISTING;
  OwnFileSpec.FlagsAndAttributes =
      FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
  OwnFileSpec.PageProtection = PAGE_READONLY;
  OwnFileSpec.ViewAccess = FILE_MAP_READ;
}

// The FileEntry and outcome arrays go first; the members follow in reverse
// order, which unmaps and closes the executable.
RunState::~RunState() {
  free(Outcomes);
  free(Entries);
}
