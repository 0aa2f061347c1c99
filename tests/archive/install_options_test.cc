// The settings area: its records decoded and refused, and an area written by
// the writer read back through the reader, encrypted and placed as the
// header words say.
#include "archive/install_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/block_encoder.h"
#include "support/kv_exception.h"
#include "tests/archive/archive_test_support.h"

namespace {

std::string Word(uint32_t value) {
  unsigned char bytes[4];
  StoreLE32(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

std::string Record(uint32_t tag, const std::string& bytes) {
  return Word(tag) + Word(static_cast<uint32_t>(bytes.size())) + bytes;
}

std::string Text(const KV_String& s) { return s.Length() ? std::string(s.Text(), s.Length()) : ""; }

const char* Parse(const std::string& area, InstallOptions& options) {
  return ParseInstallOptions(reinterpret_cast<const unsigned char*>(area.data()),
                             static_cast<uint32_t>(area.size()), options);
}

TEST(InstallOptions, EveryRecordIsDecoded) {
  const std::string area =
      Record(kOptionRunArguments, "/quiet \"C:\\a b\"") + Record(kOptionRunDirectory, Word(1)) +
      Record(kOptionRunWhenSilent, "") + Record(kOptionUninstaller, "uninstall.exe") +
      Record(kOptionProductId, "My App") + Record(kOptionProductVersion, "2.3.0") +
      Record(kOptionPublisher, "Caf\xC3\xA9 Corp") +
      Record(kOptionShortcut, std::string("My App\\My App\0bin\\app.exe", 25)) +
      Record(kOptionShortcut, std::string("Read me\0docs/readme.txt", 23)) +
      Record(kOptionScope, Word(kScopeMachine));
  InstallOptions options;
  const char* problem = Parse(area, options);
  ASSERT_EQ(nullptr, problem) << problem;
  EXPECT_EQ("/quiet \"C:\\a b\"", Text(options.RunArguments));
  EXPECT_EQ(kRunInRoot, options.RunDirectory);
  EXPECT_TRUE(options.RunWhenSilent);
  EXPECT_EQ("uninstall.exe", Text(options.Uninstaller));
  EXPECT_EQ("My App", Text(options.ProductId));
  EXPECT_EQ("2.3.0", Text(options.ProductVersion));
  EXPECT_EQ("Caf\xC3\xA9 Corp", Text(options.Publisher));
  ASSERT_EQ(2, options.ShortcutNames.Count);
  EXPECT_EQ("My App\\My App", Text(options.ShortcutNames.At(0)));
  EXPECT_EQ("bin\\app.exe", Text(options.ShortcutTargets.At(0)));
  EXPECT_EQ("docs/readme.txt", Text(options.ShortcutTargets.At(1)));
  EXPECT_EQ(kScopeMachine, options.Scope);

  InstallOptions defaults;
  ASSERT_EQ(nullptr, Parse("", defaults));
  EXPECT_EQ(kRunInCaller, defaults.RunDirectory);
  EXPECT_FALSE(defaults.RunWhenSilent);
  EXPECT_EQ(0, defaults.Uninstaller.Length());
  EXPECT_EQ(0, defaults.ShortcutNames.Count);
  EXPECT_EQ(kScopeUser, defaults.Scope);
}

TEST(InstallOptions, MalformedRecordsAreRefused) {
  const struct {
    const char* Label;
    std::string Area;
    const char* Problem;
  } cases[] = {
      {"a header cut short", Word(kOptionRunWhenSilent) + "\0\0", "setting cut short"},
      {"bytes past the end", Word(kOptionPublisher) + Word(5) + "abcd", "setting cut short"},
      {"an unknown tag", Record(4, ""), "unknown setting"},
      {"a tag given twice", Record(kOptionPublisher, "a") + Record(kOptionPublisher, "b"),
       "setting given twice"},
      {"a directory beyond root", Record(kOptionRunDirectory, Word(2)), "setting out of range"},
      {"a directory of two bytes", Record(kOptionRunDirectory, "\1\0"), "setting is not one word"},
      {"a scope beyond machine", Record(kOptionScope, Word(2)), "setting out of range"},
      {"a flag with bytes", Record(kOptionRunWhenSilent, "x"),
       "setting holds bytes where none belong"},
      {"Latin-1 text", Record(kOptionRunArguments, "caf\xE9"), "setting is not UTF-8 text"},
      {"a 0 byte in text", Record(kOptionProductId, std::string("a\0b", 3)),
       "setting is not UTF-8 text"},
      {"an uninstaller in a folder", Record(kOptionUninstaller, "bin\\u.exe"),
       "separator inside a name"},
      {"an uninstaller named as a device", Record(kOptionUninstaller, "con.exe"),
       "reserved Windows device name"},
      {"a shortcut without a target", Record(kOptionShortcut, "App"), "shortcut without a target"},
      {"a shortcut that climbs", Record(kOptionShortcut, std::string("App\0..\\x.exe", 12)),
       "'.' or '..' as a name"},
      {"a shortcut named from the root", Record(kOptionShortcut, std::string("\\App\0a.exe", 10)),
       "empty name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    InstallOptions options;
    EXPECT_STREQ(c.Problem, Parse(c.Area, options));
  }
}

PackSettings Settings() {
  PackSettings settings;
  settings.StreamMask = 0x01020304;
  settings.DefaultInstallDir = "C:\\App";
  settings.ProductName = "App";
  settings.DataKey = "key of the data";
  return settings;
}

// Reads the header, the settings and the options of an installer.
void ReadOptions(const Bytes& file, InstallOptions& options, bool& hasArea) {
  MemoryBytes bytes(file.data(), uint32_t(file.size()));
  ArchiveReader reader(bytes);
  reader.CheckDigest();
  reader.ReadHeader();
  hasArea = reader.HasSettingsArea();
  KV_String dir, product, key, program;
  KV_StringList dirs;
  reader.ReadSettings(dir, product, key, program, dirs);
  reader.ReadInstallOptions(key, options);
}

TEST(InstallOptions, TheWriterPlacesAnEncryptedAreaTheReaderFinds) {
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "stored");
    if (compressed && !BlockEncoder::Available()) continue;  // a build without liblzma
    PackSettings settings = Settings();
    settings.Options = {OptionRecord{kOptionRunArguments, "--secret-looking-arguments"},
                        WordOption(kOptionRunDirectory, kRunInRoot)};
    CompressionChoice choice;
    const Bytes file = WriteArchive(settings, {""}, {{"a.txt", FileEntry{}, "contents"}}, "MZ",
                                    compressed ? &choice : nullptr);
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(std::string::npos, text.find("--secret-looking-arguments"));
    const size_t header = file.size() - kTrailerSize;
    EXPECT_EQ(kExtensionMagic, LoadLE32(&file[header + 4 * kExtensionMagicWord]));
    EXPECT_EQ(uint32_t{kExtensionSettings}, LoadLE32(&file[header + 4 * kExtensionFlagsWord]));
    const uint32_t offset = LoadLE32(&file[header + 4 * kSettingsOffsetWord]);
    const uint32_t size = LoadLE32(&file[header + 4 * kSettingsSizeWord]);
    EXPECT_EQ(8u + 26u + 8u + 4u, size);
    EXPECT_GE(offset, LoadLE32(&file[header + 4 * kPayloadOffsetWord]));
    EXPECT_LE(uint64_t{offset} + size, header);
    InstallOptions options;
    bool hasArea = false;
    ReadOptions(file, options, hasArea);
    EXPECT_TRUE(hasArea);
    EXPECT_EQ("--secret-looking-arguments", Text(options.RunArguments));
    EXPECT_EQ(kRunInRoot, options.RunDirectory);
    // The contents are unmoved by the area.
    EXPECT_EQ((std::vector<std::string>{"contents"}), ReadAll(file).Contents);
  }
  // No records, no area: every option at its default.
  const Bytes plain = WriteArchive(Settings(), {""}, {{"a.txt", FileEntry{}, "x"}}, "MZ");
  InstallOptions options;
  bool hasArea = true;
  ReadOptions(plain, options, hasArea);
  EXPECT_FALSE(hasArea);
  EXPECT_EQ(kRunInCaller, options.RunDirectory);
}

TEST(InstallOptions, AnAreaOutsideThePayloadOrTooLargeIsRefused) {
  PackSettings settings = Settings();
  settings.Options = {WordOption(kOptionScope, kScopeMachine)};
  const Bytes good = WriteArchive(settings, {""}, {{"a.txt", FileEntry{}, "x"}}, "MZ");
  const size_t header = good.size() - kTrailerSize;
  const uint32_t payload = LoadLE32(&good[header + 4 * kPayloadOffsetWord]);
  const uint32_t offset = LoadLE32(&good[header + 4 * kSettingsOffsetWord]);
  const struct {
    const char* Label;
    size_t Word;
    uint32_t Value;
  } cases[] = {
      {"before the payload", kSettingsOffsetWord, payload - 1},
      {"into the trailer", kSettingsSizeWord, uint32_t(header - offset + 1)},
      {"wrapping around", kSettingsOffsetWord, 0xFFFFFFF0u},
      {"above the limit", kSettingsSizeWord, kMaxSettingsSize + 1},
      {"an unknown flag beside it", kExtensionFlagsWord, kExtensionSettings | 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Bytes file = good;
    PatchWord(file, header + 4 * c.Word, c.Value);
    const ReadResult read = ReadAll(file);
    EXPECT_EQ(ReadStage::Header, read.FailedAt);
    EXPECT_EQ(kIntegrityMessage, read.Message);
  }
  // A malformed area is refused when it is read, with its reason.
  settings.Options = {OptionRecord{kOptionPublisher, "ok"}};
  Bytes file = WriteArchive(settings, {""}, {{"a.txt", FileEntry{}, "x"}}, "MZ");
  const uint32_t at = LoadLE32(&file[file.size() - kTrailerSize + 4 * kSettingsOffsetWord]);
  file[at] ^= 0x01;  // the tag, under the keystream: 19 becomes 18 (given once, fine)...
  file[at + 8] ^= 0x80;  // ...but its text is no longer UTF-8
  FixDigest(file);
  MemoryBytes bytes(file.data(), uint32_t(file.size()));
  ArchiveReader reader(bytes);
  reader.ReadHeader();
  KV_String dir, product, key, program;
  KV_StringList dirs;
  reader.ReadSettings(dir, product, key, program, dirs);
  InstallOptions options;
  EXPECT_THROW(reader.ReadInstallOptions(key, options), KV_Exception);
  EXPECT_STREQ("setting is not UTF-8 text", reader.NameProblem());
}

TEST(InstallOptions, TheWriterRefusesAnAreaTheReaderWould) {
  PackSettings settings = Settings();
  settings.Options = {OptionRecord{kOptionUninstaller, "..\\evil.exe"}};
  try {
    WriteArchive(settings, {""}, {}, "MZ");
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("separator inside a name"))
        << e.what();
  }
  settings.Options = {OptionRecord{kOptionRunArguments, std::string(kMaxSettingsSize, 'a')}};
  EXPECT_THROW(WriteArchive(settings, {""}, {}, "MZ"), std::runtime_error);
}

}  // namespace
