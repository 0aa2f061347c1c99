// The uninstaller, its record and registration, and the upgrade's removal.
#include "driver/app_install.h"

#include <windows.h>
#include <shlobj.h>

#include <string.h>

#include "archive/install_options.h"
#include "driver/record_file.h"
#include "driver/replace_check.h"
#include "driver/run_state.h"
#include "driver/shortcuts.h"
#include "driver/uninstall_entry.h"
#include "support/kv_exception.h"
#include "support/wide_path.h"

namespace {

const char kRegistrationFailed[] = "Failed to register the product in the registry:\n";
KV_String gRegistrationFailure;

// The part of a directory the run made below the root ("" for the root
// itself), '\' throughout; false for a parent of the root.
bool BelowRoot(const KV_String& root, const char* made, KV_String& relative) {
  const int32_t n = root.Length() - 1;  // without its '\'
  for (int32_t i = 0; i < n; ++i)
    if (made[i] != root.Text()[i]) return false;
  if (made[n] && made[n] != '\\' && made[n] != '/') return false;
  relative = made[n] ? made + n + 1 : "";
  for (int32_t i = 0; i < relative.Length(); ++i)
    if (relative.Text()[i] == '/') relative.Text()[i] = '\\';
  return true;
}

void BuildRecord(RunState& run, const InstallRecord* earlier, InstallRecord& record) {
  record.ProductId = run.Options.ProductId;
  record.Scope = run.Options.Scope == kScopeMachine && IsUserAnAdmin() ? kScopeMachine : kScopeUser;
  KV_StringList made, none;
  KV_String relative;
  for (int32_t i = 0; i < run.MadeDirectories.Count; ++i)
    if (BelowRoot(run.ExtractionRoot, run.MadeDirectories.TextAt(i), relative))
      made.AddCopy(relative.Text());
  MergeDirectories(earlier ? earlier->Directories : none, made, SameSystemPath, record.Directories);
  for (int32_t i = 0; i < run.TableFiles.Count; ++i)
    record.AddFile(run.TableFiles.TextAt(i), run.Entries[i].DataSize,
                   run.Entries[i].LastWriteTime);
}

// This program's image (the file up to the archive), unsigned, then the
// record; returns its size, 0 when it could not be written (and is gone).
uint32_t WriteUninstaller(RunState& run, const InstallRecord& record, const char* path) {
  const uint32_t image = run.Reader.PayloadOffset();
  KV_String bytes;
  unsigned char* at = reinterpret_cast<unsigned char*>(bytes.PrepareBuffer(static_cast<int32_t>(image)));
  if (!ReadInstallerAt(run.OwnFile.Handle(), 0, at, image)) RaiseFileError(path, KV_FileErrRead);
  // A signature covers the installer, not this part of it.
  if (run.Layout.CheckSumOffset + 4 <= image) memset(at + run.Layout.CheckSumOffset, 0, 4);
  if (run.Layout.SecurityEntryOffset + 8 <= image) memset(at + run.Layout.SecurityEntryOffset, 0, 8);
  WriteInstallRecord(record, bytes);
  const WidePath wide(path);
  HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.Text(), static_cast<DWORD>(bytes.Length()), &written, NULL);
  CloseHandle(file);
  if (!ok || written != static_cast<DWORD>(bytes.Length())) {
    DeleteFileW(wide);
    return 0;
  }
  run.Log.Line("file", path);
  return written;
}

bool Register(const UninstallEntry& entry) {
  const HKEY root = entry.Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const WideText name(entry.Key.Text());
  RegDeleteKeyW(root, name);  // values an earlier version wrote go
  HKEY key;
  if (RegCreateKeyExW(root, name, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
    return false;
  LONG result = RegSetValueExW(key, L"EstimatedSize", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&entry.EstimatedSize), 4);
  for (int i = 0; i < kEntryStringCount && result == ERROR_SUCCESS; ++i) {
    if (entry.Strings[i].Length() == 0) continue;
    const WideText value(entry.Strings[i].Text());
    result = RegSetValueExW(key, WideText(kEntryValueNames[i]), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.Units()),
                            static_cast<DWORD>(value.Length() + 1) * sizeof(wchar_t));
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) RegDeleteKeyW(root, name);
  return result == ERROR_SUCCESS;
}

bool RegisterProduct(RunState& run, const InstallRecord& record, uint64_t uninstallerBytes,
                     KV_String& key) {
  EntryFacts facts;
  facts.ProductId = run.Options.ProductId.Text();
  facts.ProductName = ProductName.Text();
  facts.ProductVersion = run.Options.ProductVersion.Text();
  facts.Publisher = run.Options.Publisher.Text();
  facts.Root = run.ExtractionRoot.Text();
  facts.Uninstaller = run.Options.Uninstaller.Text();
  facts.ProgramToRun = run.ProgramToRun.Text();
  facts.InstalledBytes = run.ContentBytes + uninstallerBytes;
  facts.Scope = record.Scope;
  facts.Elevated = true;  // the record's scope already says what the run may write
  UninstallEntry entry;
  DescribeUninstallEntry(facts, entry);
  key = entry.Key;
  return Register(entry);
}

// Over an earlier install: its shortcuts and files that the new version
// lacks (the files only while still as it wrote them), and then its
// directories that are left empty (the new table's own stay).
void RemoveDropped(RunState& run, const InstallRecord& earlier, const InstallRecord& record) {
  DiskFiles disk(run.ExtractionRoot);
  KV_StringList dropped, directories, shortcuts;
  for (int32_t i = 0; i < earlier.Shortcuts.Count; ++i) {
    bool kept = false;
    for (int32_t k = 0; !kept && k < record.Shortcuts.Count; ++k)
      kept = SameSystemPath(earlier.Shortcuts.TextAt(i), record.Shortcuts.TextAt(k));
    if (!kept) shortcuts.AddCopy(earlier.Shortcuts.TextAt(i));
  }
  RemoveShortcuts(shortcuts, earlier.Scope);
  FilesDroppedByUpgrade(earlier, run.TableFiles, SameSystemPath, disk, dropped);
  RemoveListedFiles(run, dropped, false);
  KV_StringList deepestFirst;
  DirectoriesDeepestFirst(earlier.Directories, deepestFirst);
  for (int32_t i = 0; i < deepestFirst.Count; ++i) {
    const char* relative = deepestFirst.TextAt(i);
    bool listed = !relative;
    for (int32_t k = 0; !listed && k < run.Directories.Count; ++k)
      listed = SameSystemPath(run.Directories.TextAt(k) ? run.Directories.TextAt(k) : "", relative);
    if (!listed) directories.AddCopy(relative);
  }
  RemoveListedDirectories(run, directories);
}

}  // namespace

void CheckUninstallerFree(RunState& run) {
  if (run.Options.Uninstaller.Length() == 0) return;
  KV_StringList uninstaller;
  uninstaller.AddCopy(run.Options.Uninstaller.Text());
  CheckFilesFree(run, uninstaller);
}

void FinishApplicationInstall(RunState& run) {
  if (run.Options.Uninstaller.Length() == 0) return;
  KV_String path = run.ExtractionRoot;
  path += run.Options.Uninstaller;
  InstallRecord earlier, record;
  const bool upgrade = ReadRecordAt(path.Text(), earlier) == 0 &&
                       SameSystemPath(earlier.ProductId.Text(), run.Options.ProductId.Text());
  BuildRecord(run, upgrade ? &earlier : 0, record);
  CreateShortcuts(run, record.Scope, record.Shortcuts);
  const uint32_t size = WriteUninstaller(run, record, path.Text());
  KV_String key;
  if (!size) {
    RemoveShortcuts(record.Shortcuts, record.Scope);
    RaiseFileError(path.Text(), KV_FileErrCreateFile);
  }
  if (!RegisterProduct(run, record, size, key)) {
    RemoveShortcuts(record.Shortcuts, record.Scope);
    DeleteFileW(WidePath(path.Text()));
    gRegistrationFailure = kRegistrationFailed;
    gRegistrationFailure += key;
    RaiseMessage(gRegistrationFailure.Text());
  }
  if (upgrade) RemoveDropped(run, earlier, record);
}
