// The name rule on UTF-16 names, and stored names judged in the form their
// decoder gives them.
#include "archive/name_rule.h"

#include <gtest/gtest.h>

#include <string>

#include "support/kv_wide_string.h"

namespace {

std::string Shown(const std::u16string& name) {
  std::string shown;
  for (char16_t c : name) {
    char hex[8];
    snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\u%04X", static_cast<int>(c));
    shown += hex;
  }
  return shown;
}

const char* PathProblem(const std::u16string& name) {
  return NameProblem(name.data(), static_cast<int32_t>(name.size()), kNamePath);
}

TEST(NameRule, PathsThatStayInsideTheRootAsPlainNames) {
  const char16_t* kept[] = {
      u"a", u"file.txt", u"sub\\dir\\file", u"sub/dir/file", u"..a", u".hidden",
      u"name with spaces", u"a.b.c", u" leading space", u"caf\u00E9", u"\u8868\u793A",
      u"\U0001F600", u"\u00A0", u"a\u007Fb",
      // Close to a device name, but not one.
      u"COM10", u"LPT", u"CONSOLE", u"con_", u"CONIN", u"xNUL", u"NULx.txt",
      u"COM\u00B4",  // an acute accent, not a superscript
      u"COM\u2079",  // superscript nine: no port
      u"sub\\COM10\\file"};
  for (const char16_t* name : kept) EXPECT_EQ(nullptr, PathProblem(name)) << Shown(name);

  const struct {
    std::u16string name;
    const char* problem;
  } refused[] = {
      {u"", "empty name"},
      {u"\\abs", "empty name"},
      {u"/abs", "empty name"},
      {u"\\\\server\\share", "empty name"},
      {u"a\\", "empty name"},
      {u"a//b", "empty name"},
      {u".", "'.' or '..' as a name"},
      {u"..", "'.' or '..' as a name"},
      {u"..\\x", "'.' or '..' as a name"},
      {u"a\\..\\..\\x", "'.' or '..' as a name"},
      {u"a/./b", "'.' or '..' as a name"},
      {u"C:\\x", "colon in a name"},
      {u"C:x", "colon in a name"},
      {u"file:stream", "colon in a name"},
      {std::u16string(u"..\0x", 4), "control character in a name"},  // the system would see ".."
      {u"tab\there", "control character in a name"},
      {u"a\u0001", "control character in a name"},
      {u"a\u001F", "control character in a name"},
      {u"a*b", "character not allowed in Windows names"},
      {u"a?b", "character not allowed in Windows names"},
      {u"a<b", "character not allowed in Windows names"},
      {u"a>b", "character not allowed in Windows names"},
      {u"a\"b", "character not allowed in Windows names"},
      {u"a|b", "character not allowed in Windows names"},
      // Windows drops a trailing dot or space: "..." and ".. " act as "..".
      {u"...", "Windows names cannot end with a dot or a space"},
      {u".. ", "Windows names cannot end with a dot or a space"},
      {u"name.", "Windows names cannot end with a dot or a space"},
      {u"dir \\file", "Windows names cannot end with a dot or a space"},
      // Devices, in any case, with any extension, blanks before it.
      {u"CON", "reserved Windows device name"},
      {u"con", "reserved Windows device name"},
      {u"PRN.txt", "reserved Windows device name"},
      {u"Aux .log", "reserved Windows device name"},
      {u"nul.tar.gz", "reserved Windows device name"},
      {u"CONIN$", "reserved Windows device name"},
      {u"conout$.txt", "reserved Windows device name"},
      {u"COM0", "reserved Windows device name"},
      {u"lpt9", "reserved Windows device name"},
      {u"COM\u00B9", "reserved Windows device name"},
      {u"com\u00B2.txt", "reserved Windows device name"},
      {u"LPT\u00B3", "reserved Windows device name"},
      {u"sub\\nul.txt", "reserved Windows device name"},
      {u"AUX/sub", "reserved Windows device name"},
  };
  for (const auto& c : refused) {
    const char* problem = PathProblem(c.name);
    ASSERT_NE(nullptr, problem) << Shown(c.name);
    EXPECT_STREQ(c.problem, problem) << Shown(c.name);
  }
}

// A file name is one component: the separators that divide a path are
// refused inside it.
TEST(NameRule, AComponentHoldsNoSeparator) {
  for (const std::u16string& name : {std::u16string(u"sub\\file"), std::u16string(u"sub/file"),
                                    std::u16string(u"file\\")}) {
    EXPECT_EQ(nullptr, PathProblem(name.substr(0, 3))) << Shown(name);
    EXPECT_STREQ("separator inside a name",
                 NameProblem(name.data(), static_cast<int32_t>(name.size()), kNameComponent))
        << Shown(name);
  }
}

// Decodes A as '.', B as '\\', Q as U+00B9, and refuses Z: bytes that look
// harmless can decode into what the rule refuses, as UTF-7's "+AC4-" decodes
// to a dot. Every other byte is itself.
class TrickDecoder : public NameDecoder {
 public:
  int32_t Decode(const char* bytes, int32_t n, char16_t* out) const override {
    for (int32_t i = 0; i < n; ++i) {
      switch (bytes[i]) {
        case 'A': out[i] = u'.'; break;
        case 'B': out[i] = u'\\'; break;
        case 'Q': out[i] = 0xB9; break;
        case 'Z': return -1;
        default: out[i] = static_cast<unsigned char>(bytes[i]);
      }
    }
    return n;
  }
};

// A decoder that claims a form longer than the bytes, or an empty one.
class LengthDecoder : public NameDecoder {
 public:
  explicit LengthDecoder(int32_t extra) : extra_(extra) {}
  int32_t Decode(const char*, int32_t n, char16_t* out) const override {
    for (int32_t i = 0; i < n; ++i) out[i] = u'x';
    return extra_ < 0 ? 0 : n + extra_;
  }

 private:
  int32_t extra_;
};

TEST(NameRule, StoredNamesAreJudgedAsTheirDecoderDecodesThem) {
  const TrickDecoder trick;
  const LengthDecoder longer(1), empty(-1);
  const struct {
    const char* what;
    const NameDecoder& decoder;
    std::string stored;
    NameKind kind;
    const char16_t* form;  // null: refused
    const char* problem;
  } cases[] = {
      {"plain bytes", trick, "readme", kNameComponent, u"readme", nullptr},
      {"bytes decoding to ..", trick, "AA", kNameComponent, nullptr, "'.' or '..' as a name"},
      {"bytes decoding to a climb", trick, "sBAABx", kNamePath, nullptr, "'.' or '..' as a name"},
      {"bytes decoding to a separator", trick, "aBb", kNameComponent, nullptr,
       "separator inside a name"},
      {"the same as a path", trick, "aBb", kNamePath, u"a\\b", nullptr},
      {"bytes decoding to a port", trick, "COMQ.txt", kNameComponent, nullptr,
       "reserved Windows device name"},
      {"a byte the decoder refuses", trick, "aZ", kNameComponent, nullptr, kUndecodableName},
      {"a form longer than the bytes", longer, "ab", kNameComponent, nullptr, kUndecodableName},
      {"an empty form", empty, "ab", kNameComponent, nullptr, kUndecodableName},
      {"no bytes", trick, "", kNamePath, nullptr, "empty name"},
      {"Latin-1: superscript one", Latin1Names(), "lpt\xB9", kNameComponent, nullptr,
       "reserved Windows device name"},
      {"Latin-1: every byte its code point", Latin1Names(), "\x80\xE9\xFF", kNameComponent,
       u"\u0080\u00E9\u00FF", nullptr},
      {"UTF-8: two, three and four bytes", Utf8Names(),
       "caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80", kNameComponent,
       u"caf\u00E9-\u65E5\u672C-\U0001F600", nullptr},
      {"UTF-8: the last code point", Utf8Names(), "\xF4\x8F\xBF\xBF", kNameComponent,
       u"\U0010FFFF", nullptr},
      {"UTF-8: an overlong slash", Utf8Names(), "a\xC0\xAF" "b", kNamePath, nullptr,
       kUndecodableName},
      {"UTF-8: an overlong three-byte form", Utf8Names(), "\xE0\x80\xAF", kNameComponent,
       nullptr, kUndecodableName},
      {"UTF-8: an encoded surrogate", Utf8Names(), "\xED\xA0\x80", kNameComponent, nullptr,
       kUndecodableName},
      {"UTF-8: beyond U+10FFFF", Utf8Names(), "\xF4\x90\x80\x80", kNameComponent, nullptr,
       kUndecodableName},
      {"UTF-8: a sequence cut short", Utf8Names(), "ab\xE6\x97", kNameComponent, nullptr,
       kUndecodableName},
      {"UTF-8: a lone continuation byte", Utf8Names(), "a\x80", kNameComponent, nullptr,
       kUndecodableName},
      {"UTF-8: a Latin-1 byte", Utf8Names(), "caf\xE9", kNameComponent, nullptr,
       kUndecodableName},
      {"UTF-8: a fullwidth solidus is a plain character", Utf8Names(), "a\xEF\xBC\x8F" "b",
       kNameComponent, u"a\uFF0Fb", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KV_WideString form(u"old", 3);
    const char* problem = JudgeStoredName(c.decoder, c.stored.data(),
                                          static_cast<int32_t>(c.stored.size()), c.kind, form);
    if (c.form) {
      EXPECT_EQ(nullptr, problem) << problem;
      EXPECT_EQ(std::u16string(c.form), std::u16string(form.Units(), form.Length()));
    } else {
      EXPECT_STREQ(c.problem, problem);
    }
  }
}

}  // namespace
