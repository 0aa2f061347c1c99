// ArchiveWalk: the one open-and-walk path of list, verify and extract. It
// reads the installer through an InstallerSource (ordinary reads, every block
// checked against its first reading), runs the self-check (SelfCheck) a
// window at a time, reads and checks every record of the stream once (every
// offset, name and DirIndex) before it reports anything, then hands the
// settings and those checked records to a visitor. Names are judged as the
// name decoder turns them into UTF-16, and the visitor gets that form with
// the stored bytes.
// Contents are decrypted a window at a time, so memory stays small whatever
// the size of the archive, and what extract writes is what the digest check
// hashed: a file changed or cut during the run is an error naming it.
#ifndef QLM_CLI_ARCHIVE_WALK_H
#define QLM_CLI_ARCHIVE_WALK_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "archive/compressed_contents.h"
#include "cli/installer_source.h"
#include "cli/stub_branding.h"
#include "cli/platform/tool_file.h"

class ArchiveReader;
class KV_Exception;
class NameDecoder;

// The settings area's records (archive/install_options.h), read and
// checked; strings are UTF-8. Without an area every one is at its default.
struct ArchiveOptions {
  bool Present = false;  // the installer has a settings area
  std::string RunArguments;
  uint32_t RunDirectory = 0;  // kRunInCaller or kRunInRoot
  bool RunWhenSilent = false;
  std::string Uninstaller;
  std::string ProductId;
  std::string ProductVersion;
  std::string Publisher;
  std::vector<std::pair<std::string, std::string>> Shortcuts;  // name, target
  uint32_t Scope = 0;  // kScopeUser or kScopeMachine
};

// The settings of an archive; strings are bytes as stored: UTF-8 when
// NamesAreUtf8, else in the archive's code page.
struct ArchiveInfo {
  bool NamesAreUtf8 = false;
  std::string DefaultInstallDir;
  std::string ProductName;
  std::string ProgramToRun;  // "" for no program
  std::u16string ProgramForm;  // as judged
  std::string DataKey;
  uint32_t StreamFlags = 0;
  uint32_t FileCount = 0;
  std::string ExecutionLevel;            // from the stub's manifest; "" when none
  StubAppearance Appearance;             // the stub's icon, version information, titles
  uint64_t TotalBytes = 0;               // the sum of every file's size
  std::vector<std::string> Directories;  // [0] is the root
  std::vector<std::u16string> DirectoryForms;  // as judged; [0] empty
  bool Compressed = false;               // contents in LZMA stream(s)
  CompressedStreamInfo Stream{};         // when Compressed
  // When Compressed: the blocks (version 1: its one stream, RecordCount
  // set to every record), and the sums of their sizes.
  std::vector<BlockInfo> Blocks;
  uint64_t PackedBytes = 0;
  uint64_t UnpackedBytes = 0;
  uint32_t CertificateOffset = 0;        // the table a signing tool appended, if any
  uint32_t CertificateSize = 0;          // 0: the installer is not signed
  bool ProgramInArchive = true;          // no program, or it names a file here
  ArchiveOptions Options;                // the settings area
};

// One file record as the walk read and checked it.
struct ArchiveRecord {
  std::string Directory;  // the stored name of its directory, "" for the root
  std::string Name;
  std::u16string NameForm;  // the name as judged
  FileEntry Entry;
};

class ArchiveVisitor {
 public:
  virtual ~ArchiveVisitor() {}
  virtual void OnSettings(const ArchiveInfo& info) = 0;
  // The record's Directory is the stored name of the entry's directory ("" for
  // the root), resolved from a DirIndex the walk has checked.
  virtual void OnFile(const ArchiveRecord& record) = 0;
};

// Receives decrypted contents, a window at a time.
class ContentSink {
 public:
  virtual ~ContentSink() {}
  virtual void Write(const unsigned char* data, size_t n) = 0;
};

class ArchiveWalk {
 public:
  // Opens path; refuses files of 4 GiB or more (the format's offsets are
  // 32-bit) and files too short for a trailer. names decodes the stored
  // names for the name rule; it must outlive the walk.
  ArchiveWalk(const std::string& path, const NameDecoder& names);

  // Checks everything first; throws ToolError (or the reader's KV_Exception,
  // which main reports for the input file) for a damaged or malformed
  // archive before the visitor sees anything.
  void Run(ArchiveVisitor& visitor);
  // Decrypts the contents of an entry that Run handed out into sink. In a
  // compressed archive the entries come in table order, each once.
  void ReadContents(const FileEntry& entry, ContentSink& sink) const;
  // After the last ReadContents: in a compressed archive, throws ToolError
  // unless the stream ended exactly after the last file.
  void FinishContents() const;
  // Decompresses every block of a compressed archive and checks that each
  // ends exactly; nothing for a stored one.
  void CheckContents() const;
  // After Run: a warning on stderr when the program to run names no file of
  // the archive (the stub would fail to start it).
  void WarnAboutMissingProgram() const;

 private:
  ArchiveWalk(const ArchiveWalk&) = delete;
  ArchiveWalk& operator=(const ArchiveWalk&) = delete;
  void CheckDigest();
  void ReadRecords();
  void ReadRecords(ArchiveReader& reader);
  void FindProgram();
  CompressedContents& Contents() const;
  [[noreturn]] void Rethrow(const KV_Exception& e) const;

  std::string path_;
  const NameDecoder& names_;
  ToolFile file_;
  uint32_t size_;
  uint32_t logicalSize_;  // the file without a certificate table appended by signing
  std::unique_ptr<InstallerSource> source_;
  ArchiveInfo info_;
  std::vector<ArchiveRecord> records_;
  uint64_t payloadOffset_;
  // The decoder of a compressed archive, opened at the first read.
  mutable std::unique_ptr<CompressedContents> contents_;
};

#endif
