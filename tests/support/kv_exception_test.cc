// Tests of KV_Exception: the code table, copies, and the file-error texts of
// RaiseFileError.
#include "support/kv_exception.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "tests/support/support_test_util.h"

namespace {

// The expected text of every code from -2 to 31; null where there is none.
const char* ExpectedText(int32_t code) {
  switch (code) {
    case 1: return "Unknown error!";
    case 2: return "Memory allocation error!";
    case 3: return "Open file error!";
    case 4: return "Write file error!";
    case 5: return "Read file error";
    case 6: return "Invalid index to byte array!";
    case 7: return "Invalid file format!";
    case 19: return "Access violation!";
    case 20: return "File does not exist!";
    case 21: return "File attrib does not match!";
    case 22: return "File operation error!";
    case 27: return "Invalid parameter!";
    case 28: return "Sharing violation!";
    default: return code <= 0 || code >= 30 ? "Undefined error!" : nullptr;
  }
}

TEST(KV_ExceptionTest, CodesShowTheirTableText) {
  for (int32_t code = -2; code <= 31; ++code) {
    SCOPED_TRACE(code);
    KV_Exception e(code, 0);
    EXPECT_EQ(code, e.Code());
    const char* expected = ExpectedText(code);
    if (expected) {
      EXPECT_STREQ(expected, e.MessageText());
    } else {
      EXPECT_EQ(nullptr, e.MessageText());
    }
  }
  for (int32_t code : {INT32_MIN, 4096, INT32_MAX})
    EXPECT_STREQ("Undefined error!", KV_Exception(code, 0).MessageText()) << code;
}

TEST(KV_ExceptionTest, CancelHasNoText) {
  EXPECT_EQ(nullptr, KV_Exception(KV_ErrCancel, 0).MessageText());
  EXPECT_EQ(KV_ErrCancel, KV_Exception(KV_ErrCancel, 0).Code());
}

TEST(KV_ExceptionTest, NonZeroFlagKeepsCodeOne) {
  for (int32_t flag : {1, -1, 7}) {
    KV_Exception e(KV_ErrMemory, flag);
    EXPECT_EQ(1, e.Code());
    EXPECT_STREQ("Unknown error!", e.MessageText());
  }
}

TEST(KV_ExceptionTest, TextIsBorrowedAndWinsOverTheCode) {
  const char* text = "Something went wrong.";
  KV_Exception e(text);
  EXPECT_EQ(1, e.Code());
  EXPECT_EQ(text, e.MessageText());
  EXPECT_EQ(0, e.FileErrorCode());
  KV_Exception copy(e);
  EXPECT_EQ(1, copy.Code());
  EXPECT_EQ(text, copy.MessageText());
}

TEST(KV_ExceptionTest, CopiesShowWhatTheOriginalShows) {
  for (int32_t code : {2, 6, 12, 29, 0}) {
    KV_Exception e(code, 0);
    KV_Exception copy(e);
    EXPECT_EQ(e.Code(), copy.Code());
    EXPECT_EQ(e.MessageText(), copy.MessageText());
  }
}

TEST(KV_ExceptionTest, IntegrityMessage) {
  EXPECT_STREQ("Quillmar detected an error in this file.", kIntegrityMessage);
}

// The text and code of what RaiseFileError throws, caught by value.
struct Raised {
  int32_t code;
  std::string text;
  int32_t fileCode;
};

Raised Raise(const char* name, uint32_t code) {
  try {
    RaiseFileError(name, code);
  } catch (KV_Exception e) {
    return {e.Code(), e.MessageText() ? e.MessageText() : "<null>", e.FileErrorCode()};
  }
  return {kNothingThrown, "", 0};
}

TEST(RaiseFileErrorTest, FormatsTheTextOfEachCode) {
  const char* null_name = nullptr;
  struct Case {
    const char* name;
    uint32_t code;
    const char* expected;
    int32_t fileCode;  // kept for the stub's exit value
  } cases[] = {
      {"C:\\a b", 4096, "Failed to operate on file:\nC:\\a b.", 4096},
      {"x.dat", 4097, "File: x.dat not found.", 4097},
      {"x.dat", 4098, "File: x.dat corrupted.", 4098},
      {"x.dat", 4099, "Failed to access file:\nx.dat.", 4099},
      {"setup.exe", 4100, "Failed to open file:\nsetup.exe.", 4100},
      {"x.dat", 4101, "Failed to write file:\nx.dat.", 4101},
      {"x.dat", 4102, "Failed to read file:\nx.dat.", 4102},
      {"x.dat", 4103, "The format of the file x.dat is invalid.", 4103},
      {"C:\\t\\f.txt", 4104, "Failed to create file:\nC:\\t\\f.txt.", 4104},
      {"C:\\t\\sub", 4105, "Failed to create directory:\nC:\\t\\sub.", 4105},
      {"x.dat", 4106, "A sharing violation occurred while accessing:\nx.dat.", 4106},
      {"x.dat", 4107, "Failed to operate on file:\nx.dat.", 4096},
      {"x.dat", 0xFFFFFFFFu, "Failed to operate on file:\nx.dat.", 4096},
      {"", 4105, "Failed to create directory:\n.", 4105},
      {null_name, 4105, "Failed to create directory:\n(null).", 4105},
      {"100%s%d", 4105, "Failed to create directory:\n100%s%d.", 4105},  // inserted unchanged
      {"\xE9t\xE9", 4097, "File: \xE9t\xE9 not found.", 4097},
      {"x.dat", 4095, "", 0},
      {"x.dat", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << (c.name ? c.name : "null"));
    Raised raised = Raise(c.name, c.code);
    EXPECT_EQ(1, raised.code);
    EXPECT_EQ(c.expected, raised.text);
    EXPECT_EQ(c.fileCode, raised.fileCode);
  }
}

TEST(RaiseFileErrorTest, LongNamesAreCutToFitTheBuffer) {
  const std::string prefix = "Failed to create directory:\n";
  const size_t fits = 999 - prefix.size() - 1;  // the longest name kept whole
  for (size_t length : {fits - 1, fits, fits + 1, size_t(5000)}) {
    SCOPED_TRACE(length);
    std::string name(length, 'n');
    name.back() = 'z';
    Raised raised = Raise(name.c_str(), 4105);
    size_t kept = length < fits ? length : fits;
    EXPECT_EQ(prefix + name.substr(0, kept) + ".", raised.text);
    EXPECT_LE(raised.text.size(), 999u);
  }
}

// A UTF-8 name is cut between characters, never inside one.
TEST(RaiseFileErrorTest, LongNamesAreCutBetweenCharacters) {
  const std::string prefix = "Failed to create directory:\n";
  const size_t fits = 999 - prefix.size() - 1;
  const std::string character[] = {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80"};
  for (const std::string& c : character) {
    for (size_t room = 0; room <= c.size(); ++room) {  // bytes of it that fit
      SCOPED_TRACE(c.size() * 10 + room);
      const std::string before(fits - room, 'n');
      Raised raised = Raise((before + c + "tail").c_str(), 4105);
      const std::string kept = room == c.size() ? before + c : before;
      EXPECT_EQ(prefix + kept + ".", raised.text);
    }
  }
}

// The text lives inside the exception: the handler's copy, and copies of
// it, must carry their own text and not point into the thrown object,
// which is gone once the handler ends.
TEST(RaiseFileErrorTest, CopiesCarryTheirOwnText) {
  std::unique_ptr<KV_Exception> kept;
  try {
    RaiseFileError("C:\\x", 4104);
  } catch (KV_Exception e) {
    const char* text = e.MessageText();
    const char* self = reinterpret_cast<const char*>(&e);
    EXPECT_TRUE(text >= self && text < self + sizeof e);
    kept.reset(new KV_Exception(e));
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(1, kept->Code());
  EXPECT_STREQ("Failed to create file:\nC:\\x.", kept->MessageText());
  const char* self = reinterpret_cast<const char*>(kept.get());
  EXPECT_TRUE(kept->MessageText() >= self && kept->MessageText() < self + sizeof *kept);
}

}  // namespace
