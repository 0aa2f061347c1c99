// ArchiveWalk: the visitor gets the records the walk has checked, names are
// judged as the code page decodes them, and the walk tells whether the
// program to run names a file of the archive.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_writer.h"
#include "cli/archive_walk.h"
#include "cli/platform/code_page.h"
#include "cli/commands/commands.h"
#include "cli/tool_error.h"
#include "cli/tool_options.h"

namespace {

class StringSource : public PackContentSource {
 public:
  explicit StringSource(std::vector<std::string> contents) : contents_(std::move(contents)) {}
  void Read(size_t index, uint64_t offset, void* buffer, size_t n) override {
    contents_.at(index).copy(static_cast<char*>(buffer), n, offset);
  }

 private:
  std::vector<std::string> contents_;
};

class BytesOutput : public PackOutput {
 public:
  void Write(const void* data, size_t n) override {
    bytes.append(static_cast<const char*>(data), n);
  }
  std::string bytes;
};

// An installer of the given directories and files (name, DirIndex, contents).
struct TestFile {
  std::string Name;
  uint32_t DirIndex;
  std::string Contents;
};

std::string Installer(const std::string& program, const std::vector<std::string>& dirs,
                      const std::vector<TestFile>& files,
                      const NameDecoder& names = Latin1Names()) {
  PackSettings settings;
  settings.StreamMask = 0x13579BDF;
  settings.DataKey = "walk key";
  settings.ProgramToRun = program;
  std::vector<PackFile> packFiles;
  std::vector<std::string> contents;
  for (const TestFile& f : files) {
    PackFile file;
    file.Name = f.Name;
    file.Entry.DirIndex = f.DirIndex;
    file.Entry.DataSize = static_cast<uint32_t>(f.Contents.size());
    packFiles.push_back(file);
    contents.push_back(f.Contents);
  }
  StringSource source(contents);
  BytesOutput output;
  ArchiveWriter(settings, dirs, packFiles, names).Write({'M', 'Z'}, source, output);
  return output.bytes;
}

class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/qlm-walk-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    path = name;
    close(fd);
    Replace(bytes);
  }
  ~TempFile() { unlink(path.c_str()); }
  // Rewrites the file in place (same inode, so a mapping sees the change).
  void Replace(const std::string& bytes) const {
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
  }
  std::string path;
};

struct Seen {
  std::string Directory, Name;
  std::u16string NameForm;
  uint32_t DirIndex;
};

// Records what the walk hands out; optionally runs an action on the settings.
class Recorder : public ArchiveVisitor {
 public:
  std::function<void()> OnSettingsAction = [] {};
  ArchiveInfo Info;
  std::vector<Seen> Files;

  void OnSettings(const ArchiveInfo& info) override {
    Info = info;
    OnSettingsAction();
  }
  void OnFile(const ArchiveRecord& record) override {
    Files.push_back({record.Directory, record.Name, record.NameForm, record.Entry.DirIndex});
  }
};

// The file changes under the walk after the check: the visitor still gets
// the records that were checked, never a DirIndex read a second time.
TEST(ArchiveWalk, VisitorGetsTheCheckedRecords) {
  const std::vector<std::string> dirs = {"", "sub"};
  const std::string checked = Installer("", dirs, {{"a.txt", 1, "aaa"}, {"b.txt", 0, "bbb"}});
  // The same size, but DirIndex 7 where the directory table has 2 entries.
  const std::string changed = Installer("", dirs, {{"a.txt", 7, "aaa"}, {"b.txt", 7, "bbb"}});
  ASSERT_EQ(checked.size(), changed.size());
  TempFile file(checked);
  ArchiveWalk walk(file.path, Latin1Names());
  Recorder recorder;
  recorder.OnSettingsAction = [&] { file.Replace(changed); };
  walk.Run(recorder);
  ASSERT_EQ(recorder.Files.size(), 2u);
  EXPECT_EQ(recorder.Files[0].Directory, "sub");
  EXPECT_EQ(recorder.Files[0].Name, "a.txt");
  EXPECT_EQ(recorder.Files[0].NameForm, u"a.txt");
  EXPECT_EQ(recorder.Files[0].DirIndex, 1u);
  EXPECT_EQ(recorder.Files[1].Directory, "");
  EXPECT_EQ(recorder.Files[1].DirIndex, 0u);
  EXPECT_EQ(recorder.Info.TotalBytes, 6u);
}

// The stub starts root + program, as Windows finds it: case and the
// separator do not matter; a program that names no file is only reported.
TEST(ArchiveWalk, FindsTheProgramAmongTheFiles) {
  const std::vector<std::string> dirs = {"", "bin", "bin\\x"};
  const std::vector<TestFile> files = {
      {"run.exe", 1, "r"}, {"tool.exe", 2, "t"}, {"top.exe", 0, ""}};
  const struct {
    const char* Program;
    bool Found;
  } cases[] = {
      {"", true},              {"NONE", true},         {"bin\\run.exe", true},
      {"BIN\\RUN.EXE", true},  {"bin/run.exe", true},  {"bin\\x\\tool.exe", true},
      {"top.exe", true},       {"run.exe", false},     {"bin\\top.exe", false},
      {"bin", false},          {"bin\\x", false},      {"bin\\run.ex", false},
      {"missing.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Program);
    TempFile file(Installer(c.Program, dirs, files));
    ArchiveWalk walk(file.path, Latin1Names());
    Recorder recorder;
    walk.Run(recorder);
    EXPECT_EQ(recorder.Info.ProgramInArchive, c.Found);
  }
}

// The same stored bytes judged under two code pages: the rule sees what the
// code page makes of them. A Shift-JIS trail byte 0x5C is no separator (and
// 0x5C alone is), a cut lead byte or a byte that is not UTF-8 is no name.
TEST(ArchiveWalk, JudgesNamesAsTheCodePageDecodesThem) {
  const struct {
    const char* Name;
    const char* WrittenIn;  // a code page that accepts the name
    const char* ReadIn;
    const char16_t* Form;   // null: refused
    const char* Problem;
  } cases[] = {
      {"\x95\x5C.txt", "CP932", "CP932", u"\u8868.txt", nullptr},
      {"\x95\x5C.txt", "CP932", "WINDOWS-1252", nullptr, "separator inside a name"},
      {"ab\x95", "WINDOWS-1252", "CP932", nullptr, kUndecodableName},  // a cut lead byte
      {"caf\xE9", "WINDOWS-1252", "WINDOWS-1252", u"caf\u00E9", nullptr},
      {"caf\xE9", "WINDOWS-1252", "UTF-8", nullptr, kUndecodableName},
      {"caf\xC3\xA9", "UTF-8", "UTF-8", u"caf\u00E9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " read in " + c.ReadIn);
    CodePage writtenIn(c.WrittenIn), readIn(c.ReadIn);
    TempFile file(Installer("", {""}, {{c.Name, 0, "x"}}, writtenIn));
    ArchiveWalk walk(file.path, readIn);
    Recorder recorder;
    try {
      walk.Run(recorder);
      ASSERT_NE(c.Form, nullptr) << "accepted";
      ASSERT_EQ(recorder.Files.size(), 1u);
      EXPECT_EQ(recorder.Files[0].NameForm, c.Form);
    } catch (const ToolError& e) {
      ASSERT_EQ(c.Form, nullptr) << e.Problem();
      EXPECT_NE(e.Problem().find(c.Problem), std::string::npos) << e.Problem();
      EXPECT_TRUE(recorder.Files.empty());
    }
  }
}

std::string ReadAll(const std::string& path) {
  std::string data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "(missing)";
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
  fclose(f);
  return data;
}

// The reader refuses no order of the directory table: a directory listed
// before its parent, or whose parent is not listed at all, is made with the
// parents it needs, and every file lands in its own.
TEST(ArchiveWalk, DirectoriesBeforeTheirParentsAreMadeWithThem) {
  TempFile file(Installer("", {"", "a\\b", "a", "x\\y"},
                          {{"in-b.txt", 1, "b"}, {"in-a.txt", 2, "a"}, {"in-y.txt", 3, "y"}}));
  char scratch[] = "/tmp/qlm-order-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  ToolOptions options;
  options.Input = file.path;
  options.Output = std::string(scratch) + "/out";
  options.Quiet = true;
  RunExtract(options);
  EXPECT_EQ(ReadAll(options.Output + "/a/b/in-b.txt"), "b");
  EXPECT_EQ(ReadAll(options.Output + "/a/in-a.txt"), "a");
  EXPECT_EQ(ReadAll(options.Output + "/x/y/in-y.txt"), "y");
  EXPECT_EQ(system(("rm -rf '" + std::string(scratch) + "'").c_str()), 0);
}

}  // namespace
