// Shortcuts through IShellLinkW and IPersistFile (ole32 and shell32 are
// Known DLLs).
#include "driver/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "archive/install_options.h"
#include "driver/record_file.h"
#include "driver/run_state.h"
#include "support/fs_helpers.h"
#include "support/wide_path.h"

namespace {

// The Programs folder of the scope, ending in '\'; false when the system
// has none.
bool ProgramsFolder(uint32_t scope, KV_String& folder) {
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(NULL, scope == kScopeMachine ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS, NULL,
                       0, path) != S_OK)
    return false;
  AssignUtf8(folder, path);
  folder += "\\";
  return true;
}

// The folder part of path (without its last '\'); empty when there is none.
KV_String FolderOf(const KV_String& path) {
  int32_t n = path.Length();
  while (n > 0 && path.Text()[n - 1] != '\\' && path.Text()[n - 1] != '/') --n;
  return path.Left(n > 0 ? n - 1 : 0);
}

bool SaveLink(const char* target, const char* link) {
  IShellLinkW* shell = NULL;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell))))
    return false;
  IPersistFile* file = NULL;
  const KV_String folder = FolderOf(target);
  const bool saved = SUCCEEDED(shell->SetPath(WideText(target))) &&
                     SUCCEEDED(shell->SetWorkingDirectory(WideText(folder.Text()))) &&
                     SUCCEEDED(shell->QueryInterface(IID_IPersistFile,
                                                     reinterpret_cast<void**>(&file))) &&
                     SUCCEEDED(file->Save(WideText(link), TRUE));
  if (file) file->Release();
  shell->Release();
  return saved;
}

}  // namespace

void CreateShortcuts(RunState& run, uint32_t scope, KV_StringList& made) {
  KV_String folder, link, target;
  if (run.Options.ShortcutNames.Count == 0 || !ProgramsFolder(scope, folder)) return;
  CoInitialize(NULL);
  for (int32_t i = 0; i < run.Options.ShortcutNames.Count; ++i) {
    link = folder;
    link += run.Options.ShortcutNames.At(i);
    link += ".lnk";
    target = run.ExtractionRoot;
    target += run.Options.ShortcutTargets.At(i);
    const KV_String parent = FolderOf(link);
    if (CreateDirectoryPath(parent.Text()) && SaveLink(target.Text(), link.Text())) {
      made.AddCopy(run.Options.ShortcutNames.TextAt(i));
      run.Log.Line("shortcut", link.Text());
    } else {
      run.Log.Line("no shortcut", link.Text());
    }
  }
  CoUninitialize();
}

void RemoveShortcuts(const KV_StringList& names, uint32_t scope) {
  KV_String folder, link;
  if (!ProgramsFolder(scope, folder)) return;
  for (int32_t i = 0; i < names.Count; ++i) {
    link = folder;
    link += names.At(i);
    link += ".lnk";
    if (!RemoveFile(link.Text())) continue;
    // Its folders below Programs, while they are empty.
    for (KV_String dir = FolderOf(link); dir.Length() >= folder.Length() &&
                                         RemoveEmptyDirectory(dir.Text());
         dir = FolderOf(dir)) {
    }
  }
}
