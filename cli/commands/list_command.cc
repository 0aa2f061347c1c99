// `quillmar list`: the settings and one line per file, as text or JSON.
#include <stdio.h>

#include <algorithm>

#include "archive/install_options.h"
#include "cli/archive_walk.h"
#include "cli/platform/code_page.h"
#include "cli/platform/console.h"
#include "cli/commands/commands.h"
#include "cli/file_time.h"
#include "cli/json_writer.h"
#include "cli/stored_path.h"
#include "cli/terminal_text.h"

namespace {

double Percent(uint64_t part, uint64_t whole) { return whole ? 100.0 * part / whole : 100.0; }

// "LZMA, x86 filter, dictionary 4096 KiB, 1000 -> 400 bytes (40.0%)" (one
// stream), "3 blocks: 2 LZMA, 1 stored; 1000 -> 400 bytes (40.0%)" or
// "none (stored)".
std::string Compression(const ArchiveInfo& info) {
  if (!info.Compressed) return "none (stored)";
  char text[200];
  if (info.Stream.Version == kBlocksVersion) {
    size_t stored = 0;
    for (const BlockInfo& block : info.Blocks) stored += block.Coding == kCodingStored;
    const size_t lzma = info.Blocks.size() - stored;
    std::string kinds;
    if (lzma) kinds += std::to_string(lzma) + " LZMA";
    if (stored) kinds += (lzma ? ", " : "") + std::to_string(stored) + " stored";
    snprintf(text, sizeof text, "%zu block%s%s%s; %llu -> %llu bytes (%.1f%%)", info.Blocks.size(),
             info.Blocks.size() == 1 ? "" : "s", kinds.empty() ? "" : ": ", kinds.c_str(),
             static_cast<unsigned long long>(info.UnpackedBytes),
             static_cast<unsigned long long>(info.PackedBytes),
             Percent(info.PackedBytes, info.UnpackedBytes));
    return text;
  }
  const CompressedStreamInfo& s = info.Stream;
  snprintf(text, sizeof text, "LZMA%s, dictionary %u KiB, %u -> %u bytes (%.1f%%)",
           s.X86 ? ", x86 filter" : "", s.Dictionary / 1024, s.UncompressedSize, s.Size,
           Percent(s.Size, s.UncompressedSize));
  return text;
}

// "stored", or "LZMA lc3 lp0 pb2" with ", x86 filter", ", x64 filter" or
// ", x64 filter in code" and the dictionary.
std::string BlockCoding(const BlockInfo& block) {
  if (block.Coding == kCodingStored) return "stored";
  const uint32_t p = block.Coding & kCodingPropertiesMask;
  char text[120];
  snprintf(text, sizeof text, "LZMA lc%u lp%u pb%u%s, dictionary %u KiB", p % 9, p / 9 % 5,
           p / 45,
           (block.Coding & kCodingX86)       ? ", x86 filter"
           : (block.Coding & kCodingX64Code) ? ", x64 filter in code"
           : (block.Coding & kCodingX64)     ? ", x64 filter"
                                             : "",
           block.Dictionary / 1024);
  return text;
}

// "2 files, LZMA lc3 lp0 pb2, dictionary 64 KiB, 1000 -> 400 bytes (40.0%)"
std::string BlockLine(const BlockInfo& block) {
  char text[240];
  snprintf(text, sizeof text, "%u file%s, %s, %u -> %u bytes (%.1f%%)", block.RecordCount,
           block.RecordCount == 1 ? "" : "s", BlockCoding(block).c_str(), block.UncompressedSize,
           block.StreamSize, Percent(block.StreamSize, block.UncompressedSize));
  return text;
}

std::string AttributeLetters(uint32_t attributes) {
  std::string letters = "----";
  if (attributes & kAttributeReadOnly) letters[0] = 'R';
  if (attributes & kAttributeHidden) letters[1] = 'H';
  if (attributes & kAttributeSystem) letters[2] = 'S';
  if (attributes & kAttributeArchive) letters[3] = 'A';
  return letters;
}

// The manifest's level as pack's --elevation names it.
std::string LevelText(const std::string& level) {
  if (level == "asInvoker") return "user (asInvoker)";
  if (level == "requireAdministrator") return "admin (requireAdministrator)";
  return level.empty() ? "(no manifest level)" : level;
}

// "2 images: 32x32 4-bit, 16x16 4-bit", or "none".
std::string IconText(const std::vector<GroupIconEntry>& icon) {
  if (icon.empty()) return "none";
  std::string text = std::to_string(icon.size()) + (icon.size() == 1 ? " image: " : " images: ");
  for (size_t i = 0; i < icon.size(); ++i) {
    text += (i ? ", " : "") + std::to_string(icon[i].Width) + "x" + std::to_string(icon[i].Height);
    if (icon[i].BitCount != 0) text += " " + std::to_string(icon[i].BitCount) + "-bit";
  }
  return text;
}

std::string JsonOrNull(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}

const char* RunDirectoryText(uint32_t directory) {
  return directory == kRunInRoot ? "extraction root" : "caller's directory";
}

// Shared by both outputs: names decoded and joined with '/'. The text output
// escapes control characters (TerminalText), the JSON output quotes them.
class ListingVisitor : public ArchiveVisitor {
 public:
  ListingVisitor(const CodePage& codePage, const std::string& archive)
      : codePage_(codePage), archive_(archive) {}

  void OnSettings(const ArchiveInfo& info) override {
    info_ = info;
    directories_.clear();
    for (size_t k = 0; k < info.DirectoryForms.size(); ++k) {
      const std::u16string& form = info.DirectoryForms[k];
      directories_.push_back(k == 0 || form.empty() ? std::string() : Path(form));
    }
    Settings();
  }
  void OnFile(const ArchiveRecord& record) override {
    const uint32_t k = record.Entry.DirIndex;
    const std::string name = Path(record.NameForm);
    File(directories_[k].empty() ? name : directories_[k] + "/" + name, record.Entry);
  }

 protected:
  virtual void Settings() = 0;
  virtual void File(const std::string& path, const FileEntry& entry) = 0;
  // The reader has checked that the text of a UTF-8 archive is UTF-8.
  std::string Text(const std::string& stored) const {
    return info_.NamesAreUtf8 ? stored : codePage_.Decode(stored);
  }
  // The Names: line. A legacy installer's names are in the ANSI code page of
  // the machine that installs it; the tool can only read them in one.
  std::string NamesText() const {
    return info_.NamesAreUtf8 ? "UTF-8"
                              : "the installing machine's ANSI code page (read as " +
                                    codePage_.Name() + ")";
  }
  std::string Path(const std::u16string& form) const {
    return JoinComponents(HostComponents(form, archive_));
  }
  const CodePage& codePage_;
  std::string archive_;
  ArchiveInfo info_;
  std::vector<std::string> directories_;
};

class TextListing : public ListingVisitor {
 public:
  using ListingVisitor::ListingVisitor;

 private:
  void Settings() override {
    std::string program =
        info_.ProgramToRun.empty() ? "(none)" : TerminalText(Text(info_.ProgramToRun));
    Print("Product name:    %s\n", TerminalText(Text(info_.ProductName)).c_str());
    Print("Install dir:     %s\n", TerminalText(Text(info_.DefaultInstallDir)).c_str());
    Print("Mode:            %s\n", (info_.StreamFlags & kFlagTemporary) ? "temporary" : "normal");
    Print("Elevation:       %s\n", TerminalText(LevelText(info_.ExecutionLevel)).c_str());
    Print("Program to run:  %s\n", program.c_str());
    Print("Names:           %s\n", TerminalText(NamesText()).c_str());
    InstallSettings();
    Appearance();
    Print("Directories:     %llu\n", static_cast<unsigned long long>(info_.Directories.size()));
    Print("Files:           %u\n", info_.FileCount);
    Print("Compression:     %s\n", Compression(info_).c_str());
    if (info_.Stream.Version == kBlocksVersion) {
      for (size_t k = 0; k < info_.Blocks.size(); ++k) {
        const std::string label = "Block " + std::to_string(k + 1) + ":";
        Print("%-17s%s\n", label.c_str(), BlockLine(info_.Blocks[k]).c_str());
      }
    }
    if (info_.CertificateSize == 0)
      Print("Certificate:     none\n");
    else
      Print("Certificate:     table of %u bytes at offset %u\n", info_.CertificateSize,
            info_.CertificateOffset);
    for (size_t k = 1; k < directories_.size(); ++k)
      Print("%12s  ----  %-20s  %s/\n", "", "", TerminalText(directories_[k]).c_str());
  }
  // The settings area's records, a line each: those that differ from their
  // defaults, and the program's working directory always. Nothing without
  // an area.
  void InstallSettings() {
    const ArchiveOptions& o = info_.Options;
    if (!o.Present) return;
    if (!o.RunArguments.empty())
      Print("Run arguments:   %s\n", TerminalText(o.RunArguments).c_str());
    Print("Run directory:   %s\n", RunDirectoryText(o.RunDirectory));
    if (o.RunWhenSilent) Print("Run when silent: yes\n");
    Line("Uninstaller:     ", o.Uninstaller);
    Line("Product id:      ", o.ProductId);
    Line("Product version: ", o.ProductVersion);
    Line("Publisher:       ", o.Publisher);
    for (const auto& shortcut : o.Shortcuts)
      Print("Shortcut:        %s -> %s\n", TerminalText(shortcut.first).c_str(),
            TerminalText(shortcut.second).c_str());
    if (!o.Uninstaller.empty() || !o.Shortcuts.empty() || o.Scope == kScopeMachine)
      Print("Scope:           %s\n", o.Scope == kScopeMachine ? "all users" : "this user");
  }
  static void Line(const char* label, const std::string& text) {
    if (!text.empty()) Print("%s%s\n", label, TerminalText(text).c_str());
  }
  // Title, icon and version information of the stub.
  void Appearance() {
    const StubAppearance& a = info_.Appearance;
    Print("Title:           %s\n", TerminalText(a.Title.empty() ? "(none)" : a.Title).c_str());
    Print("Progress title:  %s\n",
          TerminalText(a.ProgressTitle.empty() ? "(none)" : a.ProgressTitle).c_str());
    Print("Icon:            %s\n", IconText(a.Icon).c_str());
    if (!a.HasVersion) {
      Print("Version:         none\n");
      return;
    }
    Print("Version:         %s (product %s)\n", a.FileVersion.c_str(), a.ProductVersion.c_str());
    for (const auto& entry : a.VersionStrings) {
      const std::string name = TerminalText(entry.first) + ":";
      Print("  %-18s %s\n", name.c_str(), TerminalText(entry.second).c_str());
    }
  }
  void File(const std::string& path, const FileEntry& entry) override {
    Print("%12u  %s  %-20s  %s\n", entry.DataSize, AttributeLetters(entry.Attributes).c_str(),
          FileTimeToIso(JoinFileTime(entry.LastWriteTime)).c_str(), TerminalText(path).c_str());
  }
};

class JsonListing : public ListingVisitor {
 public:
  using ListingVisitor::ListingVisitor;
  void Finish() { Print("%s]}\n", first_ ? "" : "\n  "); }

 private:
  void Settings() override {
    Print("{\"product_name\": %s,\n", JsonString(Text(info_.ProductName)).c_str());
    Print(" \"install_dir\": %s,\n", JsonString(Text(info_.DefaultInstallDir)).c_str());
    Print(" \"temporary\": %s,\n", (info_.StreamFlags & kFlagTemporary) ? "true" : "false");
    Print(" \"execution_level\": %s,\n",
          info_.ExecutionLevel.empty() ? "null" : JsonString(info_.ExecutionLevel).c_str());
    Print(" \"program_to_run\": %s,\n",
          info_.ProgramToRun.empty() ? "null" : JsonString(Text(info_.ProgramToRun)).c_str());
    Print(" \"names\": \"%s\",\n \"code_page\": %s,\n",
          info_.NamesAreUtf8 ? "utf-8" : "ansi",
          info_.NamesAreUtf8 ? "null" : JsonString(codePage_.Name()).c_str());
    InstallSettings();
    Appearance();
    Print(" \"file_count\": %u,\n \"directory_count\": %llu,\n", info_.FileCount,
          static_cast<unsigned long long>(info_.Directories.size()));
    if (info_.Compressed) {
      Compression();
    } else {
      Print(" \"compression\": null,\n");
    }
    if (info_.CertificateSize == 0)
      Print(" \"certificate_table\": null,\n");
    else
      Print(" \"certificate_table\": {\"offset\": %u, \"size\": %u},\n",
            info_.CertificateOffset, info_.CertificateSize);
    Print(" \"directories\": [");
    for (size_t k = 0; k < directories_.size(); ++k)
      Print("%s%s", k == 0 ? "" : ", ", JsonString(directories_[k]).c_str());
    Print("],\n \"files\": [");
  }
  // Version 1 as it always was; version 2 adds its blocks, and the summary
  // says whether any block has the x86 filter or the x64 filter, and the
  // largest dictionary.
  void Compression() {
    bool x86 = false, x64 = false;
    uint32_t dictionary = 0;
    for (const BlockInfo& block : info_.Blocks) {
      x86 = x86 || (block.Coding != kCodingStored && (block.Coding & kCodingX86));
      x64 = x64 || (block.Coding != kCodingStored && (block.Coding & kCodingX64));
      dictionary = std::max(dictionary, block.Dictionary);
    }
    Print(" \"compression\": {\"method\": \"lzma\", \"x86\": %s, \"x64\": %s, "
          "\"dictionary\": %u, \"compressed_size\": %llu, \"uncompressed_size\": %llu",
          x86 ? "true" : "false", x64 ? "true" : "false", dictionary, static_cast<unsigned long long>(info_.PackedBytes),
          static_cast<unsigned long long>(info_.UnpackedBytes));
    if (info_.Stream.Version == kBlocksVersion) {
      Print(", \"blocks\": [");
      for (size_t k = 0; k < info_.Blocks.size(); ++k) {
        const BlockInfo& b = info_.Blocks[k];
        const bool stored = b.Coding == kCodingStored;
        const uint32_t p = b.Coding & kCodingPropertiesMask;
        Print("%s\n   {\"files\": %u, \"coding\": \"%s\", \"x86\": %s, \"x64\": %s, "
              "\"x64_code_ranges\": %s, ",
              k ? "," : "", b.RecordCount, stored ? "stored" : "lzma",
              !stored && (b.Coding & kCodingX86) ? "true" : "false",
              !stored && (b.Coding & kCodingX64) ? "true" : "false",
              !stored && (b.Coding & kCodingX64Code) ? "true" : "false");
        if (stored)
          Print("\"lc\": null, \"lp\": null, \"pb\": null, ");
        else
          Print("\"lc\": %u, \"lp\": %u, \"pb\": %u, ", p % 9, p / 9 % 5, p / 45);
        Print("\"dictionary\": %u, \"compressed_size\": %u, \"uncompressed_size\": %u}",
              b.Dictionary, b.StreamSize, b.UncompressedSize);
      }
      Print("]");
    }
    Print("},\n");
  }

  // null without a settings area; else every record, at its default when
  // absent.
  void InstallSettings() {
    const ArchiveOptions& o = info_.Options;
    if (!o.Present) {
      Print(" \"settings\": null,\n");
      return;
    }
    Print(" \"settings\": {\"run_arguments\": %s, \"run_directory\": \"%s\", "
          "\"run_when_silent\": %s,\n",
          JsonOrNull(o.RunArguments).c_str(), o.RunDirectory == kRunInRoot ? "root" : "caller",
          o.RunWhenSilent ? "true" : "false");
    Print("  \"uninstaller\": %s, \"product_id\": %s, \"product_version\": %s, "
          "\"publisher\": %s,\n",
          JsonOrNull(o.Uninstaller).c_str(), JsonOrNull(o.ProductId).c_str(),
          JsonOrNull(o.ProductVersion).c_str(), JsonOrNull(o.Publisher).c_str());
    Print("  \"shortcuts\": [");
    for (size_t i = 0; i < o.Shortcuts.size(); ++i)
      Print("%s{\"name\": %s, \"target\": %s}", i ? ", " : "",
            JsonString(o.Shortcuts[i].first).c_str(), JsonString(o.Shortcuts[i].second).c_str());
    Print("], \"scope\": \"%s\"},\n", o.Scope == kScopeMachine ? "machine" : "user");
  }
  void Appearance() {
    const StubAppearance& a = info_.Appearance;
    Print(" \"title\": %s,\n \"progress_title\": %s,\n", JsonOrNull(a.Title).c_str(),
          JsonOrNull(a.ProgressTitle).c_str());
    Print(" \"icon\": [");
    for (size_t i = 0; i < a.Icon.size(); ++i)
      Print("%s{\"width\": %u, \"height\": %u, \"bit_count\": %u, \"size\": %u}",
            i ? ", " : "", a.Icon[i].Width, a.Icon[i].Height, a.Icon[i].BitCount, a.Icon[i].Bytes);
    Print("],\n");
    if (!a.HasVersion) {
      Print(" \"version\": null,\n");
      return;
    }
    Print(" \"version\": {\"file_version\": \"%s\", \"product_version\": \"%s\", \"strings\": {",
          a.FileVersion.c_str(), a.ProductVersion.c_str());
    for (size_t i = 0; i < a.VersionStrings.size(); ++i)
      Print("%s%s: %s", i ? ", " : "", JsonString(a.VersionStrings[i].first).c_str(),
            JsonString(a.VersionStrings[i].second).c_str());
    Print("}},\n");
  }
  void File(const std::string& path, const FileEntry& entry) override {
    Print(
        "%s\n  {\"path\": %s, \"size\": %u, \"attributes\": %u, \"attribute_letters\": \"%s\", "
        "\"creation_time\": \"%s\", \"last_access_time\": \"%s\", \"last_write_time\": \"%s\"}",
        first_ ? "" : ",", JsonString(path).c_str(), entry.DataSize, entry.Attributes,
        AttributeLetters(entry.Attributes).c_str(),
        FileTimeToIso(JoinFileTime(entry.CreationTime)).c_str(),
        FileTimeToIso(JoinFileTime(entry.LastAccessTime)).c_str(),
        FileTimeToIso(JoinFileTime(entry.LastWriteTime)).c_str());
    first_ = false;
  }
  bool first_ = true;
};

}  // namespace

void RunList(const ToolOptions& options) {
  CodePage codePage(ReadingCodePage(options));
  ArchiveWalk walk(options.Input, codePage);
  if (options.Json) {
    JsonListing listing(codePage, options.Input);
    walk.Run(listing);
    listing.Finish();
  } else {
    TextListing listing(codePage, options.Input);
    walk.Run(listing);
  }
  walk.WarnAboutMissingProgram();
}
