// The install record: written and read back, damage of every byte found,
// and bodies that carry a good digest but break a rule refused.
#include "archive/install_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/install_options.h"
#include "crypto/crypto_helpers.h"

namespace {

std::string Text(const KV_String& s) { return s.Length() ? std::string(s.Text(), s.Length()) : ""; }

std::string Word(uint32_t value) {
  unsigned char bytes[4];
  StoreLE32(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

std::string Counted(const std::string& text) {
  return Word(static_cast<uint32_t>(text.size())) + text;
}

// A whole record around body, with the digest and footer a writer gives it.
std::string Sealed(const std::string& body) {
  unsigned char digest[16];
  Md5Digest(body.data(), static_cast<uint32_t>(body.size()), digest);
  return body + std::string(reinterpret_cast<const char*>(digest), 16) +
         Word(static_cast<uint32_t>(body.size())) + Word(kRecordMagic);
}

const char* Parse(const std::string& bytes, InstallRecord& record) {
  return ParseInstallRecord(reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<uint32_t>(bytes.size()), record);
}

std::string Written(const InstallRecord& record) {
  KV_String out;
  WriteInstallRecord(record, out);
  return Text(out);
}

void Fill(InstallRecord& record) {
  record.ProductId = "Caf\xC3\xA9 Writer";
  record.Scope = kScopeMachine;
  record.Directories.AddCopy("");
  record.Directories.AddCopy("bin");
  record.Directories.AddCopy("bin\\\xE6\x97\xA5\xE6\x9C\xAC");
  const uint32_t t1[2] = {0x89ABCDEF, 0x01D9F00D};
  const uint32_t t2[2] = {0, 0};
  record.AddFile("bin\\app.exe", 123456, t1);
  record.AddFile("\xF0\x9F\x98\x80.txt", 0, t2);
  record.Shortcuts.AddCopy("Caf\xC3\xA9\\Writer");
}

TEST(InstallRecord, WhatIsWrittenReadsBackExactly) {
  InstallRecord record;
  Fill(record);
  const std::string bytes = Written(record);
  uint32_t footerSize = InstallRecordSize(
      reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - kRecordFooterSize));
  EXPECT_EQ(bytes.size(), footerSize);

  InstallRecord back;
  const char* problem = Parse(bytes, back);
  ASSERT_EQ(nullptr, problem) << problem;
  EXPECT_EQ("Caf\xC3\xA9 Writer", Text(back.ProductId));
  EXPECT_EQ(kScopeMachine, back.Scope);
  ASSERT_EQ(3, back.Directories.Count);
  EXPECT_EQ("", Text(back.Directories.At(0)));
  EXPECT_EQ("bin\\\xE6\x97\xA5\xE6\x9C\xAC", Text(back.Directories.At(2)));
  ASSERT_EQ(2, back.Files.Count);
  EXPECT_EQ("bin\\app.exe", Text(back.Files.At(0)));
  EXPECT_EQ(123456u, back.StampAt(0).Size);
  EXPECT_EQ(0x89ABCDEFu, back.StampAt(0).LastWrite[0]);
  EXPECT_EQ(0x01D9F00Du, back.StampAt(0).LastWrite[1]);
  EXPECT_EQ("\xF0\x9F\x98\x80.txt", Text(back.Files.At(1)));
  EXPECT_EQ(0u, back.StampAt(1).Size);
  ASSERT_EQ(1, back.Shortcuts.Count);
  EXPECT_EQ("Caf\xC3\xA9\\Writer", Text(back.Shortcuts.At(0)));

  // Behind an uninstaller's image: the footer finds the record from the end.
  const std::string image = std::string("MZ image bytes") + bytes;
  const uint32_t size = InstallRecordSize(
      reinterpret_cast<const unsigned char*>(image.data() + image.size() - kRecordFooterSize));
  InstallRecord behind;
  EXPECT_EQ(nullptr, Parse(image.substr(image.size() - size), behind));
}

// Any byte changed, and any cut, is found: by the digest, or by the footer
// that no longer measures the bytes given.
TEST(InstallRecord, EveryDamagedOrCutRecordIsRefused) {
  InstallRecord record;
  Fill(record);
  const std::string bytes = Written(record);
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    damaged[i] ^= 0x20;
    InstallRecord back;
    EXPECT_NE(nullptr, Parse(damaged, back)) << "byte " << i;
  }
  for (size_t n = 0; n < bytes.size(); ++n) {
    InstallRecord back;
    EXPECT_NE(nullptr, Parse(bytes.substr(0, n), back)) << "cut at " << n;
    InstallRecord front;
    EXPECT_NE(nullptr, Parse(bytes.substr(bytes.size() - n), front)) << "front cut to " << n;
  }
}

TEST(InstallRecord, FootersOutsideTheRulesMeasureNothing) {
  const struct {
    const char* Label;
    std::string Footer;
    uint32_t Size;
  } cases[] = {
      {"a record's footer", Word(40) + Word(kRecordMagic), 40 + 24},
      {"an empty body", Word(0) + Word(kRecordMagic), 24},
      {"the largest body", Word(kMaxRecordBodySize) + Word(kRecordMagic), kMaxRecordBodySize + 24},
      {"a body past the limit", Word(kMaxRecordBodySize + 1) + Word(kRecordMagic), 0},
      {"a body size that would wrap", Word(0xFFFFFFF0) + Word(kRecordMagic), 0},
      {"an installer's digest", Word(40) + Word(0x12345678), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(c.Size, InstallRecordSize(reinterpret_cast<const unsigned char*>(c.Footer.data())));
  }
}

// Bodies sealed with a matching digest, so that each rule of the body is
// what refuses them.
TEST(InstallRecord, MalformedBodiesAreRefused) {
  const std::string head = Word(kRecordVersion) + Counted("App") + Word(kScopeUser);
  const std::string none = Word(0);
  const std::string stamp = Word(1) + Word(2) + Word(3);
  const struct {
    const char* Label;
    std::string Body;
    const char* Problem;
  } cases[] = {
      {"the smallest record", head + none + none + none, nullptr},
      {"an unknown version", Word(2) + Counted("App") + Word(0) + none + none + none,
       "install record of an unknown version"},
      {"an empty product", Word(1) + Counted("") + Word(0) + none + none + none,
       "install record's product is not UTF-8 text"},
      {"a Latin-1 product", Word(1) + Counted("Caf\xE9") + Word(0) + none + none + none,
       "install record's product is not UTF-8 text"},
      {"a 0 byte in the product", Word(1) + Counted(std::string("A\0B", 3)) + Word(0) + none +
       none + none, "install record's product is not UTF-8 text"},
      {"a product longer than the body", Word(1) + Word(1000) + "App",
       "install record cut short"},
      {"a scope beyond machine", Word(1) + Counted("App") + Word(2) + none + none + none,
       "install record's scope out of range"},
      {"more directories than bytes", head + Word(1000) + none + none,
       "install record cut short"},
      {"a directory that climbs", head + Word(1) + Counted("a\\..\\..") + none + none,
       "'.' or '..' as a name"},
      {"a directory with a drive", head + Word(1) + Counted("C:\\x") + none + none,
       "colon in a name"},
      {"a file at the root path", head + none + Word(1) + Counted("") + stamp + none,
       "empty name"},
      {"a file without its stamp", head + none + Word(1) + Counted("a.txt") + Word(1) + none,
       "install record cut short"},
      {"a file named as a device", head + none + Word(1) + Counted("bin\\nul.txt") + stamp + none,
       "reserved Windows device name"},
      {"a shortcut from the root", head + none + none + Word(1) + Counted("\\x"), "empty name"},
      {"no shortcut count", head + none + none, "install record cut short"},
      {"a byte left over", head + none + none + none + "x",
       "install record holds bytes past its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    InstallRecord record;
    const char* problem = Parse(Sealed(c.Body), record);
    if (c.Problem)
      EXPECT_STREQ(c.Problem, problem);
    else
      EXPECT_EQ(nullptr, problem) << problem;
  }
}

}  // namespace
