// The tool's text is UTF-8 on every system; Windows takes names in UTF-16.
// These conversions sit between the two in the Win32 files of platform/.
#ifndef QLM_CLI_WIDE_PATH_H
#define QLM_CLI_WIDE_PATH_H

#include <string>

// path (UTF-8) as the wide file functions take it: UTF-16, and from
// MAX_PATH less an 8.3 name (248 units) on made absolute and prefixed with
// "\\?\" ("\\?\UNC\" for a share), with '/' read as '\', so that no length
// limit applies. Throws ToolError naming path when it is not valid UTF-8.
std::wstring WidePath(const std::string& path);

// UTF-16 from the system as UTF-8; an unpaired surrogate (which NTFS
// allows) becomes U+FFFD.
std::string Utf8FromWide(const wchar_t* text, size_t n);
std::string Utf8FromWide(const std::wstring& text);

#endif
