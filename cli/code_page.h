// CodePage: converts names between the host's own encoding (UTF-8 on Linux,
// the ANSI code page on Windows) and the installer's 8-bit code page
// (Windows-1252 unless told otherwise): iconv on Linux, the Win32 conversion
// functions on Windows. "UTF-8" below means the host's encoding.
#ifndef QLM_CLI_CODE_PAGE_H
#define QLM_CLI_CODE_PAGE_H

#include <string>

class CodePage {
 public:
  // Throws UsageError when the system does not know the code page.
  explicit CodePage(const std::string& name = "WINDOWS-1252");
  ~CodePage();

  const std::string& Name() const { return name_; }
  // UTF-8 to the code page; false when some character has no place in it
  // (or the text is not valid UTF-8).
  bool Encode(const std::string& utf8, std::string& out) const;
  // The code page to UTF-8. Bytes the code page leaves undefined become the
  // code point of the same value, as Windows maps them, so this never fails.
  std::string Decode(const std::string& bytes) const;

 private:
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
  struct State;
  std::string name_;
  State* state_;
};

#endif
