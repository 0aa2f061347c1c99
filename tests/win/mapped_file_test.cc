// KV_MappedFile under Wine: both value sets of the stub, every state of the
// lifecycle, named mappings, and where a writable file ends after Close.
#include "support/mapped_file.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tests/win/scratch_dir.h"

namespace {

// The value set the stub uses for its own executable.
KV_FileOpenSpec ReadSpec(const std::string& path) {
  KV_FileOpenSpec spec = {path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY,
                          PAGE_READONLY, NULL, FILE_MAP_READ, 0};
  return spec;
}

// The value set the stub uses for an extracted file.
KV_FileOpenSpec WriteSpec(const std::string& path, uint32_t size) {
  KV_FileOpenSpec spec = {path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, PAGE_READWRITE, NULL, FILE_MAP_WRITE, size};
  return spec;
}

void ExpectClosed(const KV_MappedFile& file) {
  EXPECT_EQ(INVALID_HANDLE_VALUE, file.FileHandle());
  EXPECT_EQ(nullptr, file.MappingHandle());
  EXPECT_EQ(nullptr, file.View());
  EXPECT_EQ(0u, file.Size());
  EXPECT_EQ(0u, file.MappedSize());
  EXPECT_EQ(0, file.Name().Length());
}

}  // namespace

TEST(KV_MappedFileTest, CloseOfANeverOpenedObjectSucceedsAndChangesNothing) {
  KV_MappedFile file;
  ExpectClosed(file);
  EXPECT_EQ(1, file.Close());
  EXPECT_EQ(1, file.Close());
  ExpectClosed(file);
}

TEST(KV_MappedFileTest, SizeZeroMapsAnExistingFileWhole) {
  ScratchDir dir;
  for (size_t n : {1u, 4096u, 70001u}) {
    SCOPED_TRACE(n);
    std::string path = dir.Path("whole.bin"), bytes = Pattern(n, (unsigned)n);
    WriteFileBytes(path, bytes);
    KV_MappedFile file;
    const void* view = file.Open(ReadSpec(path));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(view, file.View());
    EXPECT_EQ(n, file.Size());
    EXPECT_EQ(n, file.MappedSize());
    EXPECT_EQ(0, memcmp(view, bytes.data(), n));
    EXPECT_TRUE(file.Name() == path.c_str());
    EXPECT_EQ(1, file.Close());
    ExpectClosed(file);
  }
}

TEST(KV_MappedFileTest, AnEmptyFileIsOpenedButCannotBeMapped) {
  ScratchDir dir;
  std::string path = dir.Path("empty.bin");
  WriteFileBytes(path, "");
  KV_MappedFile file;
  EXPECT_EQ(nullptr, file.Open(ReadSpec(path)));
  EXPECT_NE(INVALID_HANDLE_VALUE, file.FileHandle());  // open, not mapped
  EXPECT_EQ(nullptr, file.MappingHandle());
  EXPECT_EQ(nullptr, file.View());
  EXPECT_TRUE(file.Name() == path.c_str());
  EXPECT_EQ(1, file.Close());
  ExpectClosed(file);
  EXPECT_EQ(0, FileSizeOf(path));
}

TEST(KV_MappedFileTest, AMissingFileFailsAndKeepsItsNameUntilClose) {
  ScratchDir dir;
  std::string path = dir.Path("missing.bin");
  KV_MappedFile file;
  EXPECT_EQ(nullptr, file.Open(ReadSpec(path)));
  EXPECT_EQ(INVALID_HANDLE_VALUE, file.FileHandle());
  EXPECT_TRUE(file.Name() == path.c_str());
  EXPECT_EQ(1, file.Close());
  ExpectClosed(file);
  EXPECT_EQ(-1, FileSizeOf(path));
}

TEST(KV_MappedFileTest, ACreatedFileIsExactlyItsSizeAfterClose) {
  ScratchDir dir;
  std::string path = dir.Path("out.bin");
  // A longer file of the same name is replaced, not overwritten in place.
  for (uint32_t n : {1u, 4095u, 4096u, 4097u, 65537u}) {
    SCOPED_TRACE(n);
    WriteFileBytes(path, Pattern(100000, 7));
    std::string bytes = Pattern(n, n);
    KV_MappedFile file;
    void* view = file.Open(WriteSpec(path, n));
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(n, file.Size());
    memcpy(view, bytes.data(), n);
    EXPECT_EQ(1, file.Close());
    ExpectClosed(file);
    EXPECT_EQ(bytes, ReadFileBytes(path));
  }
}

TEST(KV_MappedFileTest, AnOutputFileIsNotSharedWhileOpen) {
  ScratchDir dir;
  std::string path = dir.Path("locked.bin");
  KV_MappedFile file;
  ASSERT_NE(nullptr, file.Open(WriteSpec(path, 10)));
  HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             NULL, OPEN_EXISTING, 0, NULL);
  EXPECT_EQ(INVALID_HANDLE_VALUE, other);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
}

TEST(KV_MappedFileTest, TheExecutableMappingLetsReadersInButNotWriters) {
  ScratchDir dir;
  std::string path = dir.Path("self.exe");
  WriteFileBytes(path, Pattern(5000, 3));
  KV_MappedFile file;
  ASSERT_NE(nullptr, file.Open(ReadSpec(path)));
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, 0, NULL);
  EXPECT_NE(INVALID_HANDLE_VALUE, reader);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_EXISTING, 0, NULL);
  EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

TEST(KV_MappedFileTest, OpenReleasesWhatWasOpenBefore) {
  ScratchDir dir;
  std::string first = dir.Path("first.bin"), second = dir.Path("second.bin");
  std::string written = Pattern(300, 1), other = Pattern(200, 2);
  WriteFileBytes(second, other);
  KV_MappedFile file;
  void* view = file.Open(WriteSpec(first, 300));
  ASSERT_NE(nullptr, view);
  memcpy(view, written.data(), 300);
  const void* again = file.Open(ReadSpec(second));
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(200u, file.Size());
  EXPECT_EQ(0, memcmp(again, other.data(), 200));
  // The first file is closed, whole and free for anyone.
  EXPECT_EQ(written, ReadFileBytes(first));
  EXPECT_TRUE(DeleteFileA(first.c_str()));
}

TEST(KV_MappedFileTest, MapReplacesTheViewAndGrowsAWritableFile) {
  ScratchDir dir;
  std::string path = dir.Path("grow.bin");
  KV_MappedFile file;
  ASSERT_NE(nullptr, file.Open(WriteSpec(path, 10)));
  char* view = static_cast<char*>(file.Map(5000));
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(5000u, file.Size());
  EXPECT_EQ(5000u, file.MappedSize());
  view[4999] = 'z';
  EXPECT_EQ(1, file.Unmap());
  EXPECT_EQ(nullptr, file.View());
  EXPECT_EQ(0u, file.MappedSize());
  EXPECT_EQ(1, file.Close());
  std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(5000u, bytes.size());
  EXPECT_EQ('z', bytes[4999]);
}

TEST(KV_MappedFileTest, CloseFixesTheEndEvenWhenNothingWasMapped) {
  ScratchDir dir;
  std::string path = dir.Path("cut.bin");
  WriteFileBytes(path, Pattern(100, 4));
  KV_FileOpenSpec spec = WriteSpec(path, 50);
  spec.CreationDisposition = OPEN_EXISTING;
  spec.PageProtection = 0;  // no valid protection: the mapping step fails
  KV_MappedFile file;
  EXPECT_EQ(nullptr, file.Open(spec));
  EXPECT_NE(INVALID_HANDLE_VALUE, file.FileHandle());
  EXPECT_EQ(1, file.Close());
  EXPECT_EQ(Pattern(100, 4).substr(0, 50), ReadFileBytes(path));
}

TEST(KV_MappedFileTest, NamedMappingsWithoutAFile) {
  std::string name = "QlmTestMapping" + std::to_string(GetCurrentProcessId());
  KV_FileOpenSpec create = {NULL, 0, 0, CREATE_ALWAYS, 0, PAGE_READWRITE,
                            name.c_str(), FILE_MAP_WRITE, 4096};
  KV_MappedFile creator;
  char* view = static_cast<char*>(creator.Open(create));
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(INVALID_HANDLE_VALUE, creator.FileHandle());
  strcpy(view, "shared bytes");

  KV_FileOpenSpec open = {NULL, 0, 0, OPEN_EXISTING, 0, 0, name.c_str(), FILE_MAP_READ, 4096};
  KV_MappedFile opener;
  const char* seen = static_cast<const char*>(opener.Open(open));
  ASSERT_NE(nullptr, seen);
  EXPECT_STREQ("shared bytes", seen);

  // Size 0 would ask a file that is not there for its size.
  open.Size = 0;
  KV_MappedFile sizeless;
  EXPECT_EQ(nullptr, sizeless.Open(open));
  EXPECT_EQ(0xFFFFFFFFu, sizeless.Size());
  EXPECT_EQ(1, sizeless.Close());
}

// Sizes are unsigned 32-bit: a file of 2 GiB or more must still end at
// exactly its size (the file is sparse, only its last page is written).
TEST(KV_MappedFileTest, FilesOfTwoGigabytesAndMoreEndAtTheirSize) {
  ScratchDir dir;
  std::string path = dir.Path("large.bin");
  const uint32_t n = 0xC0000000u;
  KV_MappedFile file;
  char* view = static_cast<char*>(file.Open(WriteSpec(path, n)));
  ASSERT_NE(nullptr, view);
  view[n - 1] = 'e';
  EXPECT_EQ(1, file.Close());
  ExpectClosed(file);
  EXPECT_EQ((int64_t)n, FileSizeOf(path));
}
