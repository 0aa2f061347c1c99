// The Start-menu shortcuts of an application install, made through the
// Shell's link object and removed again by the uninstaller.
#ifndef QLM_DRIVER_SHORTCUTS_H
#define QLM_DRIVER_SHORTCUTS_H

#include <stdint.h>

struct RunState;
class KV_StringList;

// Creates each shortcut of run.Options ("<name>.lnk" below the Programs
// folder of the Start menu, the user's or, for kScopeMachine, all users',
// with any folders its name needs) pointing at its target below the
// extraction root, working directory the target's folder. The names made
// go to made. A shortcut that cannot be made is logged and skipped: the
// install itself is complete.
void CreateShortcuts(RunState& run, uint32_t scope, KV_StringList& made);

// Deletes "<name>.lnk" of each name below the scope's Programs folder, then
// the folders of its name that are left empty, deepest first.
void RemoveShortcuts(const KV_StringList& names, uint32_t scope);

#endif
