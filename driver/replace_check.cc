// The in-use check of the files an install replaces.
#include "driver/replace_check.h"

#include <windows.h>

#include "driver/ansi_names.h"
#include "driver/run_state.h"
#include "support/kv_exception.h"
#include "support/wide_path.h"
#include "support/window_caption.h"

namespace {

const char kInUseText[] = "This file is in use:\n";
const char kInUseTail[] =
    "\n\nClose the program that uses it, then choose Retry. Cancel stops without changing "
    "anything.";

// False when another process holds the file: an open with no sharing is
// refused while any other handle is open (a running program's image too).
bool Replaceable(const char* path) {
  const WidePath wide(path);
  const DWORD attributes = FileAttributes(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return true;
  const DWORD access =
      (attributes & FILE_ATTRIBUTE_READONLY) ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE file = CreateFileW(wide, access, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

void TablePaths::Visit(const KV_String& name, const FileEntry& entry) {
  KV_String path;
  if (entry.DirIndex != 0 && entry.DirIndex < static_cast<uint32_t>(run_.Directories.Count)) {
    path = run_.Directories.At(static_cast<int32_t>(entry.DirIndex));
    path += "\\";
  }
  KV_String bare = name;
  if (!run_.Reader.NamesAreUtf8()) AnsiToUtf8(bare);
  path += bare;
  // '\\' throughout, as the install record keeps paths.
  for (int32_t i = 0; i < path.Length(); ++i)
    if (path.Text()[i] == '/') path.Text()[i] = '\\';
  run_.TableFiles.AddCopy(path.Text());
}

void CheckFilesFree(RunState& run, const KV_StringList& files) {
  KV_String text;
  for (int32_t i = 0; i < files.Count; ++i) {
    run.CurrentPath = run.ExtractionRoot;
    run.CurrentPath += files.At(i);
    const char* path = run.CurrentPath.Text();
    while (!Replaceable(path)) {
      if (run.Switches.Silent) RaiseFileError(path, KV_FileErrSharing);
      text = kInUseText;
      text += path;
      text += kInUseTail;
      if (CaptionedMessageBox(NULL, text.Text(), QLM_SETUP_CAPTION_ID,
                              MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
        RaiseError(KV_ErrCancel);
    }
  }
}
