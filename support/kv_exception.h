// KV_Exception: the one failure type, a code and an optional borrowed text;
// KV_Raise, which ends an operation with one, and FileError for the file
// errors 4096 to 4106.
#ifndef QLM_SUPPORT_KV_EXCEPTION_H
#define QLM_SUPPORT_KV_EXCEPTION_H

#include <stdint.h>

enum {
  KV_ErrUnknown = 1,
  KV_ErrMemory = 2,
  KV_ErrIndex = 6,
  KV_ErrCancel = 29,  // ends the run silently
  KV_FileErrOperate = 4096,
  KV_FileErrOpen = 4100,
  KV_FileErrRead = 4102,
  KV_FileErrCreateFile = 4104,
  KV_FileErrCreateDir = 4105,
  KV_FileErrSharing = 4106,
};

// The text shown for a damaged or malformed installer.
extern const char kIntegrityMessage[];  // "Quillmar detected an error in this file."

class KV_Exception;

// Ends the current operation with the failure. The tool throws it; the stub
// is built without C++ exceptions and supplies its own KV_Raise, which ends
// the run where it stands: the failure reported, the exit value returned.
[[noreturn]] void KV_Raise(const KV_Exception& failure);

// The file error for code (codes above 4106 use 4096, codes below 4096 give
// an empty text) with the name ("(null)" for a null name), code 1;
// FileErrorCode() keeps the file-error code. Over-long names are cut so the
// text fits 1000 bytes; the text travels inside the exception.
KV_Exception FileError(const char* name, uint32_t code);
// Raises FileError(name, code).
[[noreturn]] void RaiseFileError(const char* name, uint32_t code);
// Raise KV_Exception(code, 0) and KV_Exception(message): one call at each
// failure site rather than the exception built in place, which the stub
// would repeat at every one.
[[noreturn]] void RaiseError(int32_t code);
[[noreturn]] void RaiseMessage(const char* message);

// Raised and caught by value. The message is borrowed, except the text of
// FileError, which each copy carries in its own buffer.
class KV_Exception {
 public:
  explicit KV_Exception(const char* message);  // code 1
  KV_Exception(int32_t code, int32_t flag);     // flag 0: code as given
  KV_Exception(const KV_Exception& other);
  ~KV_Exception() {}

  // The message if set; otherwise null for code 29, "Undefined error!" for
  // codes outside 1..29, else the code's text (null for codes without one).
  virtual const char* MessageText() const;
  virtual int32_t Code() const;
  // The file-error code (4096 to 4106) of a FileError, else 0.
  int32_t FileErrorCode() const { return fileCode_; }
#ifdef _WIN32
  // Shows the text in an error box captioned "Quillmar exception" (or the
  // installer's title, see WindowCaption); nothing for code 29 or when
  // there is no text.
  virtual void ShowMessage() const;
#endif

 private:
  KV_Exception& operator=(const KV_Exception&);
  int32_t code_;
  int32_t fileCode_;
  const char* message_;
  char text_[1000];  // FileError's text lives here while the exception does
  friend KV_Exception FileError(const char* name, uint32_t code);
};

#endif
