// The file-system helpers under Wine: existence, directory paths, the
// exclusive-open probe, stamping times and attributes, temporary names.
#include "support/fs_helpers.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/kv_exception.h"
#include "support/kv_string_list.h"
#include "support/mapped_file.h"
#include "tests/win/scratch_dir.h"

namespace {

bool IsDirectory(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Runs a test body with the current directory set to dir.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& dir) {
    GetCurrentDirectoryA(MAX_PATH, saved_);
    SetCurrentDirectoryA(dir.c_str());
  }
  ~CurrentDirectory() { SetCurrentDirectoryA(saved_); }

 private:
  char saved_[MAX_PATH];
};

// 2001-02-03 04:05:06 UTC and a day later, as FILETIMEs.
const uint64_t kWriteTime = 126257403060000000ull;
const uint64_t kAccessTime = kWriteTime + 864000000000ull;

FileStamp Stamp(uint32_t attributes) {
  FileStamp s;
  s.Attributes = attributes;
  s.CreationTime = {(uint32_t)kWriteTime, (uint32_t)(kWriteTime >> 32)};
  s.LastAccessTime = {(uint32_t)kAccessTime, (uint32_t)(kAccessTime >> 32)};
  s.LastWriteTime = {(uint32_t)kWriteTime, (uint32_t)(kWriteTime >> 32)};
  return s;
}

uint64_t AsTime(const FILETIME& t) {
  return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
}

}  // namespace

TEST(PathExistsTest, FilesDirectoriesAndRootsExist) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("file.txt"), "x");
  struct Case {
    std::string path;
    int expected;
  } cases[] = {
      {dir.Path("file.txt"), 1}, {dir.Path(), 1}, {"C:\\", 1},
      {dir.Path("missing"), 0},  {dir.Path("missing\\child"), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, PathExists(c.path.c_str())) << c.path;
  }
}

TEST(CreateDirectoryPathTest, CreatesEveryLevelOnceAndRecordsIt) {
  ScratchDir dir;
  const std::string at = dir.Path(), verbatim = "\\\\?\\" + at;
  const std::string rooted = at.substr(2);  // "\..." on the current drive
  struct Case {
    std::string base, rest;          // the path is base + rest
    std::vector<std::string> made;   // base + each: the levels made, as written
  } cases[] = {
      {at, "\\a\\b\\c", {"\\a", "\\a\\b", "\\a\\b\\c"}},
      {at, "\\t\\u\\", {"\\t", "\\t\\u"}},  // trailing separator ignored
      {at, "\\t\\u\\v/", {"\\t\\u\\v"}},    // levels that exist are not made again
      {at, "\\s1/s2/s3", {"\\s1", "\\s1/s2", "\\s1/s2/s3"}},  // slashes alone
      {at, "\\m\\a/new\\b", {"\\m", "\\m\\a", "\\m\\a/new", "\\m\\a/new\\b"}},  // mixed
      {at, "\\d\\\\e", {"\\d", "\\d\\\\e"}},  // an empty component is no level
      {verbatim, "\\v\\w", {"\\v", "\\v\\w"}},
      {rooted, "\\r\\s", {"\\r", "\\r\\s"}},  // below the current drive's root
      {"", "rel\\x\\y", {"rel", "rel\\x", "rel\\x\\y"}},  // relative to the current dir
  };
  CurrentDirectory cd(dir.Path());
  for (const Case& c : cases) {
    const std::string path = c.base + c.rest;
    SCOPED_TRACE(path);
    KV_StringList made;
    made.AddCopy("kept");
    EXPECT_EQ(1, CreateDirectoryPath(path.c_str(), &made));
    ASSERT_EQ(c.made.size() + 1, static_cast<size_t>(made.Count));
    EXPECT_STREQ("kept", made.TextAt(0));
    for (size_t i = 0; i < c.made.size(); ++i) {
      EXPECT_EQ(c.base + c.made[i], made.TextAt(static_cast<int32_t>(i + 1)));
      EXPECT_TRUE(IsDirectory(c.base + c.made[i])) << c.made[i];
    }
    made.DeleteFrom(0);
    EXPECT_EQ(1, CreateDirectoryPath(path.c_str(), &made));
    EXPECT_EQ(0, made.Count);  // nothing new the second time
  }
}

// A root is taken as it is: a drive, the current drive's root, a share, a
// device or verbatim prefix with its drive. None is ever created.
TEST(CreateDirectoryPathTest, RootsAreNeverCreated) {
  ScratchDir dir;
  CurrentDirectory cd(dir.Path());
  const struct {
    const char* path;
    int expected;
  } cases[] = {
      {"C:\\", 1}, {"C:/", 1}, {"C:", 1}, {"\\", 1}, {"/", 1},
      {"\\\\?\\C:\\", 1}, {"\\\\.\\C:\\", 1},
      {"\\\\qlm-no-server\\share", 0},  // a share that does not exist is not made
      {"\\\\qlm-no-server\\share\\x", 0}, {"//qlm-no-server/share/x", 0},
      {"\\\\?\\UNC\\qlm-no-server\\share\\x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    KV_StringList made;
    EXPECT_EQ(c.expected, CreateDirectoryPath(c.path, &made));
    EXPECT_EQ(0, made.Count);
  }
}

TEST(CreateDirectoryPathTest, RootLengths) {
  const struct {
    const char* path;
    int32_t root;
  } cases[] = {
      {"C:\\x\\y", 3}, {"C:/x", 3}, {"C:x", 2}, {"C:", 2}, {"\\x", 1}, {"/x", 1}, {"x\\y", 0},
      {"\\\\s\\sh\\x", 7}, {"//s/sh/x", 7}, {"\\\\s\\sh", 6}, {"\\\\s", 3},
      {"\\\\?\\C:\\x", 7}, {"\\\\.\\C:\\x", 7}, {"\\\\?\\UNC\\s\\sh\\x", 13},
      {"\\\\?\\unc\\s\\sh\\x", 13}, {"\\\\?\\Volume{1}\\x", 14},
      {"\\\\?\\C:\\a/b\\c", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(c.root, PathRootLength(c.path)) << c.path;
}

// In a \\?\ path a slash is part of a name, never a level of its own: "p"
// is not made for "p/q" (Windows refuses such a name; Wine looks for a
// directory "p").
TEST(CreateDirectoryPathTest, VerbatimPathsAreNotSplitAtSlashes) {
  ScratchDir dir;
  KV_StringList made;
  EXPECT_EQ(0, CreateDirectoryPath(("\\\\?\\" + dir.Path("p/q")).c_str(), &made));
  EXPECT_FALSE(PathExists(dir.Path("p").c_str()));
  EXPECT_EQ(0, made.Count);
}

// All or nothing: when a level cannot be created, the levels this call made
// go again, and those that were there stay.
TEST(CreateDirectoryPathTest, AFailedLevelRemovesWhatTheCallMade) {
  ScratchDir dir;
  ASSERT_TRUE(CreateDirectoryA(dir.Path("there").c_str(), NULL));
  WriteFileBytes(dir.Path("there\\file"), "x");
  const std::string tooLong(300, 'n');  // longer than any file system's component
  for (const std::string& path : {dir.Path("there\\new\\deeper\\" + tooLong),
                                  dir.Path("there\\file\\new")}) {
    SCOPED_TRACE(path);
    KV_StringList made;
    made.AddCopy("kept");
    EXPECT_EQ(0, CreateDirectoryPath(path.c_str(), &made));
    EXPECT_FALSE(PathExists(dir.Path("there\\new").c_str()));
    EXPECT_TRUE(IsDirectory(dir.Path("there")));
    EXPECT_EQ("x", ReadFileBytes(dir.Path("there\\file")));
    ASSERT_EQ(1, made.Count);
    EXPECT_STREQ("kept", made.TextAt(0));
  }
}

TEST(CreateDirectoryPathTest, AnEmptyPathThrowsIndexError) {
  try {
    CreateDirectoryPath("");
    FAIL() << "no exception";
  } catch (KV_Exception e) {
    EXPECT_EQ(KV_ErrIndex, e.Code());
  }
}

TEST(CreateDirectoryPathTest, ALevelThatIsAFileStopsAllButTheLast) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("f"), "file");
  EXPECT_EQ(0, CreateDirectoryPath(dir.Path("f\\g").c_str()));
  EXPECT_EQ(1, CreateDirectoryPath(dir.Path("f").c_str()));
  EXPECT_EQ("file", ReadFileBytes(dir.Path("f")));
}

TEST(CanOpenExclusivelyTest, OnlyAClosedWritableFileCanBeOpened) {
  ScratchDir dir;
  std::string path = dir.Path("probe.txt");
  WriteFileBytes(path, "contents");
  EXPECT_EQ(1, CanOpenExclusively(path.c_str()));
  EXPECT_EQ(1, CanOpenExclusively(path.c_str()));  // the probe left nothing open
  EXPECT_EQ("contents", ReadFileBytes(path));

  HANDLE other = CreateFileA(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                             OPEN_EXISTING, 0, NULL);
  ASSERT_NE(INVALID_HANDLE_VALUE, other);
  EXPECT_EQ(0, CanOpenExclusively(path.c_str()));
  CloseHandle(other);
  EXPECT_EQ(1, CanOpenExclusively(path.c_str()));

  {  // mapped read-only, as the stub maps itself
    KV_MappedFile mapped;
    KV_FileOpenSpec spec = {path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0,
                            PAGE_READONLY, NULL, FILE_MAP_READ, 0};
    ASSERT_NE(nullptr, mapped.Open(spec));
    EXPECT_EQ(0, CanOpenExclusively(path.c_str()));
  }
  EXPECT_EQ(0, CanOpenExclusively(dir.Path("missing.txt").c_str()));
  EXPECT_EQ(0, CanOpenExclusively(dir.Path().c_str()));  // a directory
}

// Longer than the 128 characters that OpenFile could take.
TEST(CanOpenExclusivelyTest, LongPathsCanBeProbed) {
  ScratchDir dir;
  // About 200 characters wherever the scratch folder lies: past the 128 that
  // OpenFile takes, short of MAX_PATH.
  size_t rootLength = dir.Path("").size();
  size_t levelLength = rootLength < 150 ? 160 - rootLength : 10;
  std::string deep = dir.Path(std::string(levelLength, 'd'));
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), NULL));
  std::string path = deep + "\\" + std::string(30, 'f') + ".txt";
  ASSERT_GE(path.size(), 128u);
  ASSERT_LT(path.size(), static_cast<size_t>(MAX_PATH));
  WriteFileBytes(path, "x");
  EXPECT_EQ(1, CanOpenExclusively(path.c_str()));
}

TEST(CanOpenExclusivelyTest, ReadOnlyFilesCannotBeOpened) {
  if (!RunningUnprivileged()) GTEST_SKIP() << "needs an unprivileged Wine user";
  ScratchDir dir;
  std::string path = dir.Path("readonly.txt");
  WriteFileBytes(path, "x");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(0, CanOpenExclusively(path.c_str()));
}

TEST(ApplyAttributesAndTimesTest, TimesThenAttributes) {
  ScratchDir dir;
  // Hidden and system are not combined with read-only: unprivileged Wine
  // drops them on read-only files.
  for (uint32_t attributes :
       {(uint32_t)FILE_ATTRIBUTE_ARCHIVE, (uint32_t)FILE_ATTRIBUTE_NORMAL,
        (uint32_t)(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
        (uint32_t)(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE)}) {
    SCOPED_TRACE(attributes);
    std::string path = dir.Path("stamped" + std::to_string(attributes));
    WriteFileBytes(path, "data");
    FileStamp stamp = Stamp(attributes);
    EXPECT_EQ(1, ApplyAttributesAndTimes(path.c_str(), &stamp));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    // Wine shows every plain file as archived, so that bit is only checked
    // where it was asked for.
    const uint32_t kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    EXPECT_EQ(attributes & kept, data.dwFileAttributes & kept);
    if (attributes & FILE_ATTRIBUTE_ARCHIVE) {
      EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE);
    }
    EXPECT_EQ(kWriteTime, AsTime(data.ftLastWriteTime));
    EXPECT_EQ(kAccessTime, AsTime(data.ftLastAccessTime));
    EXPECT_EQ("data", ReadFileBytes(path));
  }
}

TEST(ApplyAttributesAndTimesTest, FailuresLeaveTheFileAlone) {
  ScratchDir dir;
  std::string path = dir.Path("held.txt");
  WriteFileBytes(path, "data");
  DWORD before = GetFileAttributesA(path.c_str());
  FileStamp stamp = Stamp(FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(0, ApplyAttributesAndTimes(nullptr, &stamp));
  EXPECT_EQ(0, ApplyAttributesAndTimes(path.c_str(), nullptr));
  EXPECT_EQ(0, ApplyAttributesAndTimes(dir.Path("missing.txt").c_str(), &stamp));

  HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(INVALID_HANDLE_VALUE, other);
  EXPECT_EQ(0, ApplyAttributesAndTimes(path.c_str(), &stamp));
  EXPECT_EQ(before, GetFileAttributesA(path.c_str()));
  CloseHandle(other);
}

// MakeUniqueTempName starts each test from a fresh process's state, with
// TMP unset and the directories "given" and "tmp" in a scratch dir.
class MakeUniqueTempNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TempNameCounter = 1;
    TempNamePrefixLength = 0;
    had_tmp_ = GetEnvironmentVariableA("TMP", saved_tmp_, sizeof saved_tmp_) > 0;
    SetEnvironmentVariableA("TMP", NULL);
    given_ = dir_.Path("given");
    tmp_ = dir_.Path("tmp");
    CreateDirectoryA(given_.c_str(), NULL);
    CreateDirectoryA(tmp_.c_str(), NULL);
  }
  void TearDown() override { SetEnvironmentVariableA("TMP", had_tmp_ ? saved_tmp_ : NULL); }

  // The name as a string (the helper's buffer freed), "<null>" for null.
  std::string Make(const char* directory, const char* prefix) {
    char* name = MakeUniqueTempName(directory, prefix);
    if (!name) return "<null>";
    std::string copy = name;
    free(name);
    return copy;
  }

  ScratchDir dir_;
  std::string given_, tmp_;
  bool had_tmp_;
  char saved_tmp_[MAX_PATH];
};

TEST_F(MakeUniqueTempNameTest, ChoosesTheDirectory) {
  std::string missing = dir_.Path("missing"), quoted = "\"" + tmp_ + "\"";
  struct Case {
    const char* tmp;  // null: unset
    std::string directory;
    std::string expected;
  } cases[] = {
      {nullptr, given_, given_ + "\\QLM2"},
      {tmp_.c_str(), given_, tmp_ + "\\QLM2"},                   // TMP wins
      {quoted.c_str(), given_, tmp_ + "\\QLM2"},                // quotes removed
      {missing.c_str(), given_, given_ + "\\QLM2"},              // TMP names nothing
      {nullptr, given_ + "\\", given_ + "\\QLM2"},               // no second separator
      {nullptr, given_ + "/", given_ + "/QLM2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    SetEnvironmentVariableA("TMP", c.tmp);
    TempNameCounter = 1;
    EXPECT_EQ(c.expected, Make(c.directory.c_str(), "QLM"));
  }
}

TEST_F(MakeUniqueTempNameTest, WithoutADirectoryTheRootOfTheDriveIsUsed) {
  std::string name = Make(nullptr, "QLM");
  EXPECT_EQ("\\QLM", name.substr(0, 4));
}

TEST_F(MakeUniqueTempNameTest, SkipsNamesInUseAndContinuesAcrossCalls) {
  CreateDirectoryA((given_ + "\\QLM2").c_str(), NULL);
  WriteFileBytes(given_ + "\\QLM3", "a file counts too");
  EXPECT_EQ(given_ + "\\QLM4", Make(given_.c_str(), "QLM"));
  EXPECT_EQ(given_ + "\\QLM5", Make(given_.c_str(), "QLM"));  // only tested, not made
  EXPECT_EQ(5u, TempNameCounter);
}

TEST_F(MakeUniqueTempNameTest, NeverMoreThanEightCharactersOfPrefixAndDigits) {
  TempNameCounter = 99997;
  TempNamePrefixLength = 3;
  EXPECT_EQ(given_ + "\\QLM99998", Make(given_.c_str(), "QLM"));
  EXPECT_EQ(given_ + "\\QLM99999", Make(given_.c_str(), "QLM"));
  EXPECT_EQ(given_ + "\\QLM", Make(given_.c_str(), "QLM"));  // digits dropped
  EXPECT_EQ(0u, TempNameCounter);
  EXPECT_EQ(given_ + "\\QLM1", Make(given_.c_str(), "QLM"));
}

TEST_F(MakeUniqueTempNameTest, ALongerPrefixStartsTheNumbersAgain) {
  TempNameCounter = 500;
  TempNamePrefixLength = 3;
  EXPECT_EQ(given_ + "\\QLM501", Make(given_.c_str(), "QLM"));
  EXPECT_EQ(given_ + "\\SETUP2", Make(given_.c_str(), "SETUP"));
  EXPECT_EQ(given_ + "\\QLM3", Make(given_.c_str(), "QLM"));  // shorter: no restart
}

TEST_F(MakeUniqueTempNameTest, ShortPrefixesGetAllTheirDigits) {
  TempNameCounter = 9999998;
  TempNamePrefixLength = 0;
  EXPECT_EQ(given_ + "\\9999999", Make(given_.c_str(), ""));
  TempNameCounter = 9999998;
  TempNamePrefixLength = 1;
  EXPECT_EQ(given_ + "\\X9999999", Make(given_.c_str(), "X"));
}

// Every candidate of a prefix too long for digits is the prefix itself;
// when that exists, the search must end rather than spin.
TEST_F(MakeUniqueTempNameTest, EndsWhenEveryNameIsTaken) {
  EXPECT_EQ(given_ + "\\LONGPREFIX", Make(given_.c_str(), "LONGPREFIX"));
  CreateDirectoryA((given_ + "\\LONGPREFIX").c_str(), NULL);
  EXPECT_EQ("<null>", Make(given_.c_str(), "LONGPREFIX"));
  EXPECT_EQ("<null>", Make(given_.c_str(), "LONGPREFIX"));
}
