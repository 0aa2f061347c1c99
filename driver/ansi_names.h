// AnsiNames: the stub's name decoder. The stub hands the stored bytes of
// every name to the ANSI file functions, which decode them through the
// system's ANSI code page; the reader judges the names in that same form.
#ifndef QLM_DRIVER_ANSI_NAMES_H
#define QLM_DRIVER_ANSI_NAMES_H

#include "archive/name_rule.h"

class AnsiNames : public NameDecoder {
 public:
  // MultiByteToWideChar from CP_ACP; bytes that are not valid in the code
  // page (a lead byte without its trail byte, say) are refused, not guessed.
  int32_t Decode(const char* bytes, int32_t n, char16_t* out) const override;
};

#endif
