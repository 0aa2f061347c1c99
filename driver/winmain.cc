// The stub's entry point and the frame of the extraction run: one guarded
// region, one handler that shows the failure, release on every road, exit 0.
#include <windows.h>

#include <stdlib.h>

#include "archive/archive_reader.h"
#include "driver/file_extraction.h"
#include "driver/launch_cleanup.h"
#include "driver/run_state.h"
#include "support/kv_exception.h"

namespace __gnu_cxx {
// The default handler pulls in a demangler and stdio; nothing here can
// reach terminate on purpose, so a plain abort is enough.
void __verbose_terminate_handler() { abort(); }
}  // namespace __gnu_cxx

namespace {

// The stub imports only Known DLLs, which Windows always takes from the
// system directory whatever sits beside the installer; every later load is
// limited to that directory too (where the system offers the call).
void LimitDllSearchToSystem() {
  typedef BOOL(WINAPI * SetDirs)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  SetDirs set = kernel ? reinterpret_cast<SetDirs>(reinterpret_cast<void*>(
                             GetProcAddress(kernel, "SetDefaultDllDirectories")))
                       : NULL;
  if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// comctl32 is not imported, so that a planted copy beside the installer is
// never loaded: it comes by full path from the system directory.
void InitCommonControlsFromSystem() {
  char path[MAX_PATH + 16];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  lstrcpyA(path + n, "\\comctl32.dll");
  HMODULE comctl = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!comctl) return;
  typedef void(WINAPI * InitFn)(void);
  InitFn init = reinterpret_cast<InitFn>(
      reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControls")));
  if (init) init();
}

// The mapping takes only the low 32 bits of the file's size, so the digest
// would cover part of a file of 4 GiB or more: such a file is refused whole.
void RefuseOversizedFile(const KV_MappedFile& file) {
  LARGE_INTEGER size;
  if (file.FileHandle() != INVALID_HANDLE_VALUE && GetFileSizeEx(file.FileHandle(), &size) &&
      static_cast<uint64_t>(size.QuadPart) >= kArchiveSizeLimit) {
    throw KV_Exception(kIntegrityMessage);
  }
}

// Maps the executable for the whole run and checks it: its size and digest
// first, then the header, which places the reader at the payload stream.
void RunSelfCheck(RunState& run) {
  char path[2048];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  path[n < sizeof path ? n : sizeof path - 1] = 0;
  run.OwnFileSpec.FileName = path;
  const void* view = run.OwnFile.Open(run.OwnFileSpec);
  run.OwnFileSpec.FileName = run.OwnFile.Name().Text();  // path dies here
  RefuseOversizedFile(run.OwnFile);
  if (!view) RaiseFileError(path, KV_FileErrOpen);
  run.Reader = ArchiveReader(static_cast<const unsigned char*>(view), run.OwnFile.Size());
  run.Reader.CheckDigest();
  run.Reader.ReadHeader();
}

// Reads the stream's settings and directory table, then checks the whole
// file table, so a malformed archive is refused before anything is written.
void RunSettings(RunState& run) {
  run.Reader.ReadSettings(DefaultInstallDir, ProductName, run.DataKey, run.ProgramToRun,
                          run.Directories);
  StreamMask = run.Reader.Settings().StreamMask;
  StreamFlags = run.Reader.Settings().StreamFlags;
  run.Reader.ValidateFileTable(run.DataKey);
}

}  // namespace

// The whole life of the process. Every failure ends here as at most one
// message box; the run's objects are released on every road.
int ExtractionRun(HINSTANCE instance) {
  RunState run(instance);
  InitCommonControlsFromSystem();
  try {
    RunSelfCheck(run);
    RunSettings(run);
    ExtractArchive(run);
    LaunchAndCleanUp(run);
  } catch (KV_Exception failure) {
    failure.ShowMessage();
  }
  return 0;
}

// Arguments and the show command are ignored: everything comes from the
// archive behind the executable.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  LimitDllSearchToSystem();
  return ExtractionRun(instance);
}
