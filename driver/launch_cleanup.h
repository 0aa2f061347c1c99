// The last phase of the run: start the program to run and, in temporary
// mode, wait for it, wait until every extracted file is free, delete all.
#ifndef QLM_DRIVER_LAUNCH_CLEANUP_H
#define QLM_DRIVER_LAUNCH_CLEANUP_H

struct RunState;

// The text thrown when the program cannot be started.
extern const char kCreateProcessFailed[];  // "Error when creating process!"

// Starts root + ProgramToRun (when not empty) by its application path alone,
// with the installer's environment and current directory; throws
// "Error when creating process!" when it cannot start. Normal mode ends
// there. Temporary mode with a program waits for it to end (keeping its exit
// value in run.ProgramExitValue), pauses a second, polls at the lowest thread
// priority until every extracted file can be opened exclusively (clearing
// the read-only, hidden and system bits of files stored with them; a file
// that no longer exists counts as released), then deletes the files. With
// no program, the files are deleted at once and only those whose deletion
// failed go through the same poll and are deleted after it. Last come the
// table's directories, deepest entry first, and the root. Deletion results
// are not checked: whatever someone else left behind simply stays.
void LaunchAndCleanUp(RunState& run);

// Deletes every extracted file and then the directories and the root, as
// temporary mode does when no program ran. Raises nothing but a memory failure.
void RemoveExtraction(RunState& run);

#endif
