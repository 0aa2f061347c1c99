// WidePath and the file-system helpers beyond MAX_PATH under Wine: the form
// a path reaches the system in, and directories and files made, probed and
// removed at a depth of about a thousand characters, in several scripts.
#include "support/wide_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/fs_helpers.h"
#include "support/kv_string_list.h"
#include "tests/win/scratch_dir.h"

namespace {

std::wstring Wide(const char* text) { return WidePath(text).Units(); }


std::wstring FromUtf8(const std::string& text) {
  std::wstring out(text.size(), L'\0');
  out.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0],
                                 static_cast<int>(out.size())));
  return out;
}

// A chain of directory names about 1000 characters long below base.
std::string DeepPath(const std::string& base) {
  std::string path = base;
  for (int i = 0; i < 20; ++i)
    path += i % 2 ? "\\\xd1\x83\xd1\x80\xd0\xbe\xd0\xb2\xd0\xb5\xd0\xbd\xd1\x8c-"  // уровень-
                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                  : "\\\xe6\xb7\xb1\xe3\x81\x84-level-yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy";  // 深い
  return path;
}

TEST(WidePathTest, ShortPathsAsGivenLongOnesInTheLongForm) {
  EXPECT_EQ(L"", Wide(nullptr));
  EXPECT_EQ(L"C:\\caf\u00e9\\\u65e5\u672c.txt", Wide("C:\\caf\xc3\xa9\\\xe6\x97\xa5\xe6\x9c\xac.txt"));
  EXPECT_EQ(L"..\\a/b", Wide("..\\a/b"));  // the system normalises a short path
  EXPECT_EQ(L"\U0001F600", Wide("\xf0\x9f\x98\x80"));  // a surrogate pair
  EXPECT_EQ(L"a\xfffd" L"b", Wide("a\xff" "b"));          // not UTF-8: U+FFFD
  const std::string deep = DeepPath("C:\\base");
  EXPECT_EQ(L"\\\\?\\" + FromUtf8(deep), Wide(deep.c_str()));
  EXPECT_EQ(L"\\\\?\\UNC\\server\\share\\" + FromUtf8(deep.substr(3)),
            Wide(("//server/share/" + deep.substr(3)).c_str()));
}

TEST(WidePathTest, ALongRelativePathIsMadeAbsoluteFirst) {
  wchar_t current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  std::wstring expected = current;
  if (expected.back() != L'\\') expected += L'\\';
  const std::string relative = DeepPath("sub") + "\\.\\file.txt";
  const std::wstring form = Wide(relative.c_str());
  const std::wstring tail = FromUtf8(DeepPath("sub")) + L"\\file.txt";
  EXPECT_EQ(L"\\\\?\\" + expected + tail, form);
}

TEST(WidePathTest, HelpersWorkAtAnyDepth) {
  ScratchDir scratch;
  const std::string deep = DeepPath(scratch.Path("\xd0\xba\xd0\xbe\xd1\x80\xd0\xb5\xd0\xbd\xd1\x8c"));
  ASSERT_GT(deep.size(), 1000u);
  KV_StringList made;
  ASSERT_EQ(1, CreateDirectoryPath(deep.c_str(), &made));
  EXPECT_EQ(21, made.Count);  // the root of the chain and its 20 levels
  EXPECT_EQ(1, PathExists(deep.c_str()));
  const std::string file = deep + "\\\xf0\x9f\x98\x80 file.txt";
  HANDLE handle = CreateFileW(WidePath(file.c_str()), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  EXPECT_EQ(0, CanOpenExclusively(file.c_str()));  // held here
  CloseHandle(handle);
  EXPECT_EQ(1, CanOpenExclusively(file.c_str()));
  FileStamp stamp = {FILE_ATTRIBUTE_READONLY, {1, 0x01C00000}, {2, 0x01C00000}, {3, 0x01C00000}};
  EXPECT_EQ(1, ApplyAttributesAndTimes(file.c_str(), &stamp));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY),
            GetFileAttributesW(WidePath(file.c_str())) & FILE_ATTRIBUTE_READONLY);
  // Everything goes again, deepest first.
  ASSERT_TRUE(SetFileAttributesW(WidePath(file.c_str()), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(DeleteFileW(WidePath(file.c_str())));
  for (int32_t i = made.Count - 1; i >= 0; --i)
    EXPECT_TRUE(RemoveDirectoryW(WidePath(made.TextAt(i)))) << i;
  EXPECT_EQ(0, PathExists(deep.c_str()));
}

}  // namespace
