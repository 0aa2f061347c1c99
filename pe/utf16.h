// UTF-8 and UTF-16, the encodings of the tool's command line and of the
// strings in PE resources.
#ifndef QLM_PE_UTF16_H
#define QLM_PE_UTF16_H

#include <string>

// Decodes UTF-8 into UTF-16 (characters above U+FFFF as surrogate pairs).
// False for bytes that are not well-formed UTF-8: overlong forms, encoded
// surrogates, code points above U+10FFFF, cut sequences.
bool Utf8ToUtf16(const std::string& utf8, std::u16string& out);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& utf16);

#endif
