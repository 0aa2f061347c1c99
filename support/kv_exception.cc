// KV_Exception: codes and their texts, and the file-error texts of FileError.
#include "support/kv_exception.h"

#include <string.h>

const char kIntegrityMessage[] = "Quillmar detected an error in this file.";

namespace {

// Texts of codes 0 to 28, one after the other, each ended by a null; empty
// where a code has none. (One block of text, as the file-error formats
// below.)
const char kCodeTexts[] =
    "\0"
    "Unknown error!\0"
    "Memory allocation error!\0"
    "Open file error!\0"
    "Write file error!\0"
    "Read file error\0"
    "Invalid index to byte array!\0"
    "Invalid file format!\0"
    "\0\0\0\0\0\0\0\0\0\0\0"
    "Access violation!\0"
    "File does not exist!\0"
    "File attrib does not match!\0"
    "File operation error!\0"
    "\0\0\0\0"
    "Invalid parameter!\0"
    "Sharing violation!";

// The text at index in a block of null-ended texts.
const char* NthText(const char* text, uint32_t index) {
  while (index--) text += strlen(text) + 1;
  return text;
}

// File-error formats split at their "%s", for codes 4096 to 4106: the text
// before the name and the text after it, one pair after the other, each
// ended by a null. One block of text rather than a table of pointers, each
// of which would need a relocation in the stub (and room in its data).
const char kFileErrorFormats[] =
    "Failed to operate on file:\n\0.\0"
    "File: \0 not found.\0"
    "File: \0 corrupted.\0"
    "Failed to access file:\n\0.\0"
    "Failed to open file:\n\0.\0"
    "Failed to write file:\n\0.\0"
    "Failed to read file:\n\0.\0"
    "The format of the file \0 is invalid.\0"
    "Failed to create file:\n\0.\0"
    "Failed to create directory:\n\0.\0"
    "A sharing violation occurred while accessing:\n\0.";

// Copies up to limit bytes of text to out; returns the number copied.
size_t CopyCut(char* out, const char* text, size_t limit) {
  size_t n = strlen(text);
  if (n > limit) {
    n = limit;
    // Names are UTF-8: a character cut in two is left out whole (at most
    // three trail bytes: other text is cut where it is).
    for (int trail = 0; trail < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80;
         ++trail)
      --n;
  }
  memcpy(out, text, n);
  return n;
}

}  // namespace

KV_Exception::KV_Exception(const char* message)
    : code_(KV_ErrUnknown), fileCode_(0), message_(message) {
  text_[0] = 0;
}

KV_Exception::KV_Exception(int32_t code, int32_t flag)
    : code_(flag == 0 ? code : KV_ErrUnknown), fileCode_(0), message_(0) {
  text_[0] = 0;
}

// A message held in the source's own buffer is copied along and the copy
// points at its own buffer, so the text outlives the source.
KV_Exception::KV_Exception(const KV_Exception& other)
    : code_(other.code_), fileCode_(other.fileCode_), message_(other.message_) {
  if (other.message_ == other.text_) {
    memcpy(text_, other.text_, strlen(other.text_) + 1);
    message_ = text_;
  } else {
    text_[0] = 0;
  }
}

const char* KV_Exception::MessageText() const {
  if (message_) return message_;
  if (code_ == KV_ErrCancel) return 0;
  if (code_ <= 0 || code_ >= 30) return "Undefined error!";
  const char* text = NthText(kCodeTexts, static_cast<uint32_t>(code_));
  return *text ? text : 0;
}

int32_t KV_Exception::Code() const { return code_; }

KV_Exception FileError(const char* name, uint32_t code) {
  if (code > KV_FileErrSharing) code = KV_FileErrOperate;
  KV_Exception error(static_cast<const char*>(0));
  char* out = error.text_;
  if (code >= KV_FileErrOperate) {
    const char* before = NthText(kFileErrorFormats, 2 * (code - KV_FileErrOperate));
    const char* after = before + strlen(before) + 1;
    if (!name) name = "(null)";
    // Room for the name is what the fixed parts leave; a long name is cut,
    // the closing part of the text always survives.
    size_t room = sizeof error.text_ - 1;
    size_t used = CopyCut(out, before, room);
    size_t tail = strlen(after);
    used += CopyCut(out + used, name, room - used - tail);
    used += CopyCut(out + used, after, room - used);
    out[used] = 0;
  }
  error.message_ = out;
  error.fileCode_ = code >= KV_FileErrOperate ? static_cast<int32_t>(code) : 0;
  return error;
}

void RaiseFileError(const char* name, uint32_t code) { KV_Raise(FileError(name, code)); }

// Out of line whatever the optimiser judges: inlined, each caller would
// build the whole exception again.
__attribute__((noinline)) void RaiseError(int32_t code) { KV_Raise(KV_Exception(code, 0)); }
__attribute__((noinline)) void RaiseMessage(const char* message) {
  KV_Raise(KV_Exception(message));
}
