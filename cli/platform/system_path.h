// SystemPath: the tool's UTF-8 paths in the form the wide file functions take,
// through the conversion the stub uses too (support/wide_path.h: UTF-16, and
// the "\\?\" form from 248 units on); and Utf8FromWide for the text the
// system gives back. Used by the Win32 files of platform/.
#ifndef QLM_CLI_SYSTEM_PATH_H
#define QLM_CLI_SYSTEM_PATH_H

#include <stddef.h>

#include <string>

#include "support/wide_path.h"

// WidePath of a path that must be valid UTF-8: the system would take bad
// bytes as U+FFFD and so reach another file. Throws ToolError naming path
// when it is not valid UTF-8.
class SystemPath : public WidePath {
 public:
  explicit SystemPath(const std::string& path);
};

// n UTF-16 units from the system as UTF-8 (support/utf8_text.h). A lone
// surrogate keeps a form of its own, which is not valid UTF-8: SystemPath
// refuses it rather than open the file whose name holds U+FFFD.
std::string Utf8FromWide(const wchar_t* units, size_t n);

#endif
