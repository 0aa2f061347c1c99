// CodePage: converts names between the host's own encoding (UTF-8 on Linux,
// the ANSI code page on Windows) and the installer's 8-bit code page
// (Windows-1252 unless told otherwise): iconv on Linux, the Win32 conversion
// functions on Windows. "UTF-8" below means the host's encoding. It is also
// the decoder of the names the tool judges.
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
  explicit CodePage(const std::string& name = "WINDOWS-1252");
  ~CodePage();

  const std::string& Name() const { return name_; }
  // UTF-8 to the code page; false when some character has no place in it
  // (or the text is not valid UTF-8).
  bool Encode(const std::string& utf8, std::string& out) const;
  // The code page to UTF-8, for display. Bytes the code page leaves
  // undefined become the code point of the same value, as Windows maps
  // them, so this never fails.
  std::string Decode(const std::string& bytes) const;
  // The name decoder: the stored bytes of a name in UTF-16, strictly (bytes
  // not valid in the code page make it fail).
  int32_t Decode(const char* bytes, int32_t n, char16_t* out) const override;

 private:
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
  State* state_;
};

// UTF-16 text (the form of a name the name rule judged) in the host's
// encoding: UTF-8 on Linux, the ANSI code page on Windows. False when some
// unit has no place there (an unpaired surrogate; on Windows, a character
// outside the ANSI code page).
bool HostText(const std::u16string& units, std::string& out);

#endif
