// ArchiveWalk: the visitor gets the records the walk has checked, and the
// walk tells whether the program to run names a file of the archive.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_writer.h"
#include "cli/archive_walk.h"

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
                      const std::vector<TestFile>& files) {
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
  ArchiveWriter(settings, dirs, packFiles).Write({'M', 'Z'}, source, output);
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
  void OnFile(const std::string& directory, const std::string& name,
              const FileEntry& entry) override {
    Files.push_back({directory, name, entry.DirIndex});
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
  ArchiveWalk walk(file.path);
  Recorder recorder;
  recorder.OnSettingsAction = [&] { file.Replace(changed); };
  walk.Run(recorder);
  ASSERT_EQ(recorder.Files.size(), 2u);
  EXPECT_EQ(recorder.Files[0].Directory, "sub");
  EXPECT_EQ(recorder.Files[0].Name, "a.txt");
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
    ArchiveWalk walk(file.path);
    Recorder recorder;
    walk.Run(recorder);
    EXPECT_EQ(recorder.Info.ProgramInArchive, c.Found);
  }
}

}  // namespace
