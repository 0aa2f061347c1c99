// The checks a target directory passes before anything is made in it: no
// environment variable left undefined in its path, and room on its volume
// for every byte the run writes.
#ifndef QLM_DRIVER_INSTALL_TARGET_H
#define QLM_DRIVER_INSTALL_TARGET_H

#include <stdint.h>

// Null when a run may write bytes bytes below path, else the text of the
// refusal, valid until the next call:
// - path holds %NAME% (a name without separators) and NAME is not defined
//   in the environment: the run would make a directory of that name;
// - the volume of path's nearest existing ancestor has fewer bytes
//   available to the caller than bytes (when the system can tell).
// Makes nothing and raises nothing (it runs inside the dialog).
const char* TargetRefusal(const char* path, uint64_t bytes);

// Raises the refusal of TargetRefusal(path, bytes), if there is one, as a
// failure that ends the run with exit value 3.
void RefuseUnusableTarget(const char* path, uint64_t bytes);

// True for the text of a refusal (its exit value is 3).
bool IsTargetRefusal(const char* text);

#endif
