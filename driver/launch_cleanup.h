// The last phase of the run: start the program to run and, in temporary
// mode, wait for it, wait until every extracted file is free, delete all;
// and the removal of what a failed run made.
#ifndef QLM_DRIVER_LAUNCH_CLEANUP_H
#define QLM_DRIVER_LAUNCH_CLEANUP_H

struct RunState;

// The text thrown when the program cannot be started.
extern const char kCreateProcessFailed[];  // "Error when creating process!"

// True for the text thrown when the program's path is too long for the
// system to start it (its exit value is that of a launch failure too).
bool IsLongProgramRefusal(const char* text);

// Starts root + ProgramToRun (when not empty, and not after a silent
// normal-mode install that the settings area does not ask to start it)
// with its command line (driver/program_command.h) and the installer's
// environment, in the extraction root or the installer's current directory
// as the settings area says (the installer's without an area); logs "run"
// and the command line; throws "Error when creating process!" when it
// cannot start, or, for a path of MAX_PATH characters or more (which only
// a system with long paths turned on starts), a text that says so and
// names the path. Normal mode ends there. Temporary mode with a program
// waits for it to end (keeping its exit value in run.ProgramExitValue),
// pauses a second, polls at the lowest thread priority until every file
// the run created can be opened exclusively (clearing the read-only,
// hidden and system bits of files stored with them; a file that no longer
// exists counts as released), then deletes them. With no program, it
// removes the extraction at once (RemoveExtraction). Last come the
// directories the run made, deepest first, the root last. Deletion results
// are not checked: whatever someone else left behind simply stays, and so
// do the directories that hold it.
void LaunchAndCleanUp(RunState& run);

enum RemovalKind {
  kRemoveAfterSuccess,  // temporary mode with no program: waits as long as it takes
  kRemoveAfterFailure,  // any failed run: a bounded wait, replaced files logged
};

// Deletes every file the run created (run.Outcomes), then every directory
// it made (run.MadeDirectories), deepest first. A file that resists
// deletion goes through the release poll first: until it is free after a
// success, for at most half a minute after a failure. A file the run
// replaced is never deleted; after a failure the log names each one still
// there ("replaced <path> ..."), since its earlier contents cannot be
// restored. Raises nothing.
void RemoveExtraction(RunState& run, RemovalKind kind);

#endif
