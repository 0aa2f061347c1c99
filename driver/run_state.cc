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
    : Instance(instance), Arguments(NULL), ContentBytes(0), Entries(NULL), Outcomes(NULL), UncheckedWrites(false),
      Installed(false), ProgramEnded(false), ProgramExitValue(0) {}

// The FileEntry and outcome arrays go first; the members follow in reverse
// order, which closes the executable.
RunState::~RunState() {
  free(Outcomes);
  free(Entries);
}
