// `quillmar pack`: builds an installer from a directory tree.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "archive/archive_writer.h"
#include "cli/platform/atomic_output.h"
#include "cli/platform/code_page.h"
#include "cli/platform/console.h"
#include "cli/commands/commands.h"
#include "cli/elevation.h"
#include "cli/file_time.h"
#include "cli/key_material.h"
#include "cli/pack_plan.h"
#include "cli/application_options.h"
#include "cli/pack_warnings.h"
#include "cli/platform/processor_count.h"
#include "cli/progress_meter.h"
#include "cli/run_options.h"
#include "cli/platform/source_entry.h"
#include "cli/source_tree.h"
#include "cli/stub_branding.h"
#include "cli/platform/stub_location.h"
#include "cli/terminal_text.h"
#include "cli/tool_error.h"
#include "cli/tree_content_source.h"

namespace {

class FileOutput : public PackOutput {
 public:
  explicit FileOutput(ToolFile& file) : file_(file) {}
  void Write(const void* data, size_t n) override { file_.WriteAll(data, n); }

 private:
  ToolFile& file_;
};

std::vector<unsigned char> ReadStub(const std::string& path) {
  if (!ToolFile::Exists(path))
    throw ToolError(path, "stub not found (build the Windows stub, or pass --stub FILE)");
  ToolFile stub = ToolFile::Open(path, O_RDONLY);
  uint64_t size = stub.Size();
  if (size >= kArchiveSizeLimit) throw ToolError(path, "stub of 4 GiB or more refused");
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  stub.ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

// The stub to write: --stub, else the default stub for --arch.
std::string ChosenStub(const ToolOptions& options) {
  if (!options.StubPath.empty()) return options.StubPath;
  std::string found = FindDefaultStub(options.Arch);
  if (!found.empty()) return found;
  std::vector<std::string> looked = DefaultStubCandidates(options.Arch);
  throw ToolError(looked[0], "stub not found, nor at " + looked[1] +
                                 " (install quillmar, build the Windows stubs, or pass --stub FILE)");
}

std::string Encode(const CodePage& codePage, const std::string& text, const std::string& what) {
  std::string stored;
  if (!codePage.Encode(text, stored))
    throw ToolError(what, "'" + text + "' cannot be written in code page " + codePage.Name());
  return stored;
}

// program as the tree's relative paths spell it: "./" and empty components
// dropped, '\\' read as '/' (the tree holds no name with a backslash).
std::string NormalProgramPath(const std::string& program) {
  std::string normal, component;
  for (size_t i = 0; i <= program.size(); ++i) {
    char c = i < program.size() ? program[i] : '/';
    if (c != '/' && c != '\\') {
      component += c;
      continue;
    }
    if (!component.empty() && component != ".") normal += (normal.empty() ? "" : "/") + component;
    component.clear();
  }
  return normal;
}

// The stored path ('\\' between components) of the tree's file named by
// program ('/' between components).
std::string StoredProgram(const SourceTree& tree, const std::string& program) {
  std::string wanted = NormalProgramPath(program);
  for (const SourceFile& file : tree.Files()) {
    if (file.RelativePath != wanted) continue;
    const std::string& dir = tree.StoredDirectories()[file.Entry.DirIndex];
    return dir.empty() ? file.StoredName : dir + "\\" + file.StoredName;
  }
  throw ToolError(program, "program to run is not a file in the source tree");
}

// The seed of reproducible output: --reproducible, else SOURCE_DATE_EPOCH.
std::string ReproducibleSeed(const ToolOptions& options, const char* epoch) {
  if (!options.Seed.empty()) return options.Seed;
  return epoch != nullptr ? std::string("SOURCE_DATE_EPOCH=") + epoch : std::string();
}

// Reproducible output cannot use access times (reading a file changes them)
// nor creation times (a fresh checkout changes them): every time becomes the
// modification time, clamped to SOURCE_DATE_EPOCH when that is set.
void FixTimes(std::vector<PackFile>& files, const char* epoch) {
  uint64_t limit = UINT64_MAX;
  if (epoch != nullptr) {
    char* end = nullptr;
    long long seconds = strtoll(epoch, &end, 10);
    if (*epoch == '\0' || *end != '\0') throw UsageError("SOURCE_DATE_EPOCH is not a number");
    limit = FileTimeFromUnix(seconds, 0);
  }
  for (PackFile& file : files) {
    uint64_t written = std::min(JoinFileTime(file.Entry.LastWriteTime), limit);
    SplitFileTime(written, file.Entry.LastWriteTime);
    SplitFileTime(written, file.Entry.LastAccessTime);
    SplitFileTime(written, file.Entry.CreationTime);
  }
}

std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The product name: --name, else the source directory's name.
std::string ProductNameOf(const ToolOptions& options) {
  return options.ProductName.empty() ? BaseName(options.Input) : options.ProductName;
}

// The proposed directory: --install-dir, else under Program Files.
std::string InstallDirOf(const ToolOptions& options) {
  return options.InstallDir.empty() ? "C:\\Program Files\\" + ProductNameOf(options)
                                    : options.InstallDir;
}

PackSettings MakeSettings(const ToolOptions& options, const CodePage& codePage,
                          const SourceTree& tree) {
  PackSettings settings;
  std::string name = ProductNameOf(options);
  std::string dir = InstallDirOf(options);
  settings.ProductName = Encode(codePage, name, "--name");
  settings.DefaultInstallDir = Encode(codePage, dir, "--install-dir");
  settings.Utf8Names = codePage.IsUtf8();
  settings.StreamFlags = options.Temporary ? uint32_t{kFlagTemporary} : 0u;
  if (!options.ProgramToRun.empty())
    settings.ProgramToRun = StoredProgram(tree, options.ProgramToRun);
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  std::string seed = ReproducibleSeed(options, epoch);
  KeyMaterial keys = seed.empty() ? RandomKeyMaterial() : SeededKeyMaterial(seed);
  settings.StreamMask = keys.StreamMask;
  settings.DataKey = keys.DataKey;
  settings.Options = RunOptionRecords(options);
  return settings;
}

// Refuses, before any work, an output that pack could only fail on at the
// end: a directory or another non-regular file (renaming over a device would
// replace it), or a place where no file can be created.
void CheckOutput(const std::string& path) {
  if (ToolFile::Exists(path)) {
    const EntryKind kind = StatEntry(path, true).Kind;
    if (kind == EntryKind::kDirectory) throw ToolError(path, "output is a directory");
    if (kind != EntryKind::kFile) throw ToolError(path, "output is not a regular file");
  }
  AtomicOutputFile probe(path);  // created and removed again
}

// "out.exe: 1234 bytes (12.3% of 10000), 5 files, 2 blocks, 1.2 s"
void PrintSummary(const ToolOptions& options, uint64_t size, const SourceTree& tree,
                  size_t blocks, double seconds) {
  const uint64_t total = tree.TotalBytes();
  const std::string coding = options.Store || blocks == SIZE_MAX
                                 ? std::string("stored")
                                 : std::to_string(blocks) + (blocks == 1 ? " block" : " blocks");
  Print("%s: %llu bytes (%.1f%% of %llu), %zu files, %s, %.1f s\n",
        TerminalText(options.Output).c_str(),
        static_cast<unsigned long long>(size), total ? 100.0 * size / total : 100.0,
        static_cast<unsigned long long>(total), tree.Files().size(), coding.c_str(), seconds);
}

ApplicationChoices ApplicationChoicesOf(const ToolOptions& options) {
  ApplicationChoices choices;
  choices.Uninstaller = options.Uninstaller;
  choices.ProductId = options.ProductId;
  choices.Shortcuts = options.Shortcuts;
  return choices;
}

// The records of the settings area for the application options.
void AddApplicationRecords(const ToolOptions& options, const SourceTree& tree,
                           const std::string& executionLevel, PackSettings& settings) {
  ApplicationFacts facts;
  facts.ProductName = ProductNameOf(options);
  facts.ProductVersion = options.ProductVersion;
  facts.Publisher = options.Company;
  facts.MachineScope = executionLevel == "requireAdministrator";
  for (OptionRecord& record : ApplicationRecords(ApplicationChoicesOf(options), facts, tree))
    settings.Options.push_back(record);
}

}  // namespace

void RunPack(const ToolOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  CheckApplicationChoices(ApplicationChoicesOf(options), options.Temporary);
  CheckRunOptions(options);
  CodePage codePage(options.CodePageName.empty() ? "UTF-8" : options.CodePageName);
  std::string stubPath = ChosenStub(options);
  CheckOutput(options.Output);
  BrandingChoice branding = ReadBrandingOptions(options, ProductNameOf(options), options.Output);
  SourceTree tree(options.Input, codePage, options.FollowSymlinks, ExcludeRules(options.Excludes));
  PackSettings settings = MakeSettings(options, codePage, tree);
  WarnAboutPackSettings(options, settings, codePage);
  const char* epoch = getenv("SOURCE_DATE_EPOCH");

  // The stub's resources rebuilt with the level and the branding, before
  // the digest is computed over them as the installer is written.
  branding.ExecutionLevel =
      ExecutionLevelFor(options.Elevation, InstallDirOf(options), options.Temporary);
  branding.ExecutionLevelAsked = options.Elevation != "auto";
  AddApplicationRecords(options, tree, branding.ExecutionLevel, settings);
  const std::vector<unsigned char> stub = BrandStub(ReadStub(stubPath), branding, stubPath);
  // The Windows build has no encoder: it stores.
  const bool compress = !options.Store && StreamCompressor::Available();
  PackPlan plan;
  if (compress) {
    plan = PlanBlocks(tree, static_cast<uint32_t>(options.Level));
  } else {
    for (size_t i = 0; i < tree.Files().size(); ++i) plan.Order.push_back(i);
  }
  std::vector<PackFile> files;
  for (size_t i : plan.Order)
    files.push_back(PackFile{tree.Files()[i].StoredName, tree.Files()[i].Entry});
  if (!options.Seed.empty() || epoch != nullptr) FixTimes(files, epoch);
  ArchiveWriter writer(settings, tree.StoredDirectories(), files, codePage);
  if (compress)
    writer.CompressInBlocks(plan.Blocks, options.Threads ? options.Threads : ProcessorCount());
  if (writer.TotalSize(stub.size()) >= kArchiveSizeLimit)
    throw ToolError(options.Output, "the installer would reach 4 GiB; refused");

  AtomicOutputFile output(options.Output);
  {
    ProgressMeter meter("packing", tree.TotalBytes(), files.size(), !options.Quiet);
    TreeContentSource source(tree, plan.Order, meter);
    FileOutput sink(output.File());
    writer.Write(stub, source, sink);
  }
  const uint64_t size = output.File().Size();
  output.Commit();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!options.Quiet)
    PrintSummary(options, size, tree, compress ? plan.Blocks.size() : SIZE_MAX, seconds);
}
