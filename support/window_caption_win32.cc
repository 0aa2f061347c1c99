// CaptionedMessageBox: a Unicode box, so that a caption and a text in any
// script show as stored.
#include "support/window_caption.h"

#include "support/wide_path.h"

namespace {

// As long as a title (255 units).
enum { kCaptionUnits = 256 };

}  // namespace

int CaptionedMessageBox(HWND owner, const char* text, unsigned captionId, UINT style) {
  WCHAR caption[kCaptionUnits];
  if (LoadStringW(GetModuleHandleW(NULL), captionId, caption, kCaptionUnits) <= 0) {
    const char* builtIn = captionId == QLM_ERROR_CAPTION_ID ? QLM_ERROR_CAPTION : QLM_SETUP_CAPTION;
    MultiByteToWideChar(CP_ACP, 0, builtIn, -1, caption, kCaptionUnits);
  }
  return MessageBoxW(owner, WideText(text), caption, style);
}
