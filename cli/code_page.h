// CodePage: converts names between UTF-8 and the installer's 8-bit code page
// (Windows-1252 unless told otherwise) through iconv.
#ifndef QLM_CLI_CODE_PAGE_H
#define QLM_CLI_CODE_PAGE_H

#include <iconv.h>

#include <string>

class CodePage {
 public:
  // Throws UsageError when iconv does not know the code page.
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
  std::string name_;
  iconv_t toPage_;
  iconv_t fromPage_;
};

#endif
