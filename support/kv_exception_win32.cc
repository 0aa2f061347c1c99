// KV_Exception::ShowMessage: the exception's text in an error message box.
#include "support/kv_exception.h"

#include <windows.h>

#include "support/window_caption.h"

void KV_Exception::ShowMessage() const {
  if (code_ == KV_ErrCancel) return;  // the silent cancellation, even with a text
  const char* text = MessageText();
  if (!text) return;
  CaptionedMessageBox(NULL, text, QLM_ERROR_CAPTION_ID, MB_ICONERROR);
}
