// The name rule: what a name read from an archive (a directory, a file, the
// program to run) must be for Windows to create it as a plain file or
// directory below the extraction root. Names are judged in UTF-16, the form
// Windows sees once it has decoded the stored bytes, so what is judged is
// what the file system gets, whatever the code page. The reader, the writer
// and pack all judge with it.
#ifndef QLM_ARCHIVE_NAME_RULE_H
#define QLM_ARCHIVE_NAME_RULE_H

#include <stdint.h>

class KV_WideString;

// Turns the stored bytes of a name into UTF-16 as the system that uses the
// name will: the stub's decoder is the system's ANSI code page, the tool's
// its --codepage.
class NameDecoder {
 public:
  // Writes the UTF-16 form of the n bytes at bytes (n >= 1) to out, which
  // has room for n units, and returns the number of units written; -1 when
  // the bytes are not valid text in the decoder's code page, or their form
  // would be longer than n units.
  virtual int32_t Decode(const char* bytes, int32_t n, char16_t* out) const = 0;

 protected:
  ~NameDecoder() = default;  // trivial: a decoder can be a constant
};

// Each byte the code point of the same value (ISO 8859-1). Readers and
// writers use it until their caller supplies the decoder of the archive's
// code page. For the rule it judges as Windows-1252 does: the two differ
// only in 0x80 to 0x9F, where nothing the rule looks at lies.
class Latin1NameDecoder : public NameDecoder {
 public:
  int32_t Decode(const char* bytes, int32_t n, char16_t* out) const override;
};
const NameDecoder& Latin1Names();

// UTF-8, strictly: no overlong forms, no surrogate code points, nothing
// above U+10FFFF, no sequence cut short. Code points above U+FFFF become
// surrogate pairs (four bytes, two units, so the form never outgrows n).
class Utf8NameDecoder : public NameDecoder {
 public:
  int32_t Decode(const char* bytes, int32_t n, char16_t* out) const override;
};
const NameDecoder& Utf8Names();

enum NameKind {
  kNameComponent,  // a file name: one component
  kNamePath,       // a directory or the program: components between '\\' or '/'
};

// The problem of a name its decoder cannot decode.
extern const char kUndecodableName[];

// Why Windows could not create the single component of n UTF-16 units as a
// plain file or directory; null when it can. Refused: an empty component,
// "." and "..", a separator ('\\' or '/'), a colon, units 0 to 31,
// * ? < > " |, a trailing dot or space (Windows drops them, so "a." would
// open "a" and ".. " act as ".."), and every device name (CON PRN AUX NUL
// CONIN$ CONOUT$ COM0-9 LPT0-9, and COM and LPT with a superscript 1, 2 or
// 3), in any case, with any extension and with spaces before the
// extension ("nul.txt", "Con .log").
const char* ComponentProblem(const char16_t* units, int32_t n);

// Null when the name of n units passes as the kind says: one component, or
// a relative path whose every component passes (so no leading, trailing or
// doubled separator, no drive, no "..", no device); else the problem.
const char* NameProblem(const char16_t* units, int32_t n, NameKind kind);

// Decodes the n stored bytes (n >= 0) with decoder into form and judges
// that form: null when the name passes, else the problem (kUndecodableName
// when the decoder refuses the bytes). Raises KV_Exception code 2 when
// memory for the form is short.
const char* JudgeStoredName(const NameDecoder& decoder, const char* bytes, int32_t n,
                            NameKind kind, KV_WideString& form);

#endif
