// CodePage: converts names between the tool's own text (UTF-8 on every
// system) and the form an installer stores them in: UTF-8 itself (the
// default of pack, marked in the archive), or a legacy 8-bit code page such
// as Windows-1252: iconv on Linux, the Win32 conversion functions on
// Windows. It is also the decoder of the names the tool judges.
#ifndef QLM_CLI_CODE_PAGE_H
#define QLM_CLI_CODE_PAGE_H

#include <stddef.h>

#include <string>

#include "archive/name_rule.h"

class CodePage : public NameDecoder {
 public:
  // Throws UsageError when the system does not know the code page, or when
  // the code page does not keep the printable ASCII characters as they are
  // (UTF-7, UTF-16 and UTF-32 in every form, EBCDIC, national ASCII
  // variants): the separators and every character the name rule looks at
  // are ASCII, and such a page would hide them from it.
  // UTF-8, in any case, with or without the hyphen, and CP65001 name the
  // UTF-8 form.
  explicit CodePage(const std::string& name = "WINDOWS-1252");
  ~CodePage();

  // True for every spelling of UTF-8 the constructor takes as that form.
  static bool IsUtf8Name(const std::string& name);

  // "UTF-8" for the UTF-8 form, else the name as given.
  const std::string& Name() const { return name_; }
  bool IsUtf8() const { return utf8_; }
  // UTF-8 to the stored form; false when some character has no place in it
  // (or the text is not valid UTF-8: surrogates, overlong forms and cut
  // sequences included).
  bool Encode(const std::string& utf8, std::string& out) const;
  // The stored form to UTF-8, for display. Bytes the code page leaves
  // undefined become the code point of the same value, as Windows maps
  // them, so this never fails.
  std::string Decode(const std::string& bytes) const;
  // The name decoder: the stored bytes of a name in UTF-16, strictly (bytes
  // not valid in the code page make it fail).
  int32_t Decode(const char* bytes, int32_t n, char16_t* out) const override;

 private:
  // The per-system conversions of a legacy code page, as the three above.
  bool PageEncode(const std::string& utf8, std::string& out) const;
  std::string PageDecode(const std::string& bytes) const;
  int32_t PageDecode(const char* bytes, int32_t n, char16_t* out) const;
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
  // Throws UsageError unless the printable ASCII characters encode and
  // decode as themselves.
  void RequireAsciiAsItIs() const;
  struct State;
  // Per system: the conversions for the code page (UsageError when the
  // system does not know it), and their release.
  static State* Open(const std::string& name);
  void Release();
  std::string name_;
  bool utf8_;
  State* state_;
};

// True when text is valid UTF-8 as the archive's UTF-8 names must be
// (Utf8Names()).
bool IsUtf8Text(const std::string& text);

// UTF-16 text (the form of a name the name rule judged) as the tool's UTF-8.
// False when it holds an unpaired surrogate.
bool HostText(const std::u16string& units, std::string& out);

#endif
