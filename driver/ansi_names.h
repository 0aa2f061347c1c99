// AnsiNames: the stub's decoder for archives whose names are stored in a
// code page (no UTF-8 flag): the system's ANSI code page, as the ANSI file
// functions decoded them. The stub works in UTF-8 and calls the wide
// functions, so such texts are turned into UTF-8 once, here, as they are read.
#ifndef QLM_DRIVER_ANSI_NAMES_H
#define QLM_DRIVER_ANSI_NAMES_H

#include "archive/name_rule.h"

class KV_String;

class AnsiNames : public NameDecoder {
 public:
  // MultiByteToWideChar from CP_ACP; bytes that are not valid in the code
  // page (a lead byte without its trail byte, say) are refused, not guessed.
  int32_t Decode(const char* bytes, int32_t n, char16_t* out) const override;
};

// Replaces text (bytes in the ANSI code page) with its UTF-8 form, decoded
// as the ANSI functions decode it. Raises code 2 when memory runs out.
void AnsiToUtf8(KV_String& text);

#endif
