// CaptionedMessageBox: a Unicode box, so that a caption in any script shows
// as stored; the text comes from the ANSI code page as before.
#include "support/window_caption.h"

namespace {

// As long as any text the installer shows (wsprintfA writes at most 1024
// bytes, a file error's text is under 1000) and a title (255 units).
enum { kTextUnits = 1024, kCaptionUnits = 256 };

}  // namespace

int CaptionedMessageBox(HWND owner, const char* text, unsigned captionId, UINT style) {
  WCHAR caption[kCaptionUnits], wide[kTextUnits];
  if (LoadStringW(GetModuleHandleW(NULL), captionId, caption, kCaptionUnits) <= 0) {
    const char* builtIn = captionId == QLM_ERROR_CAPTION_ID ? QLM_ERROR_CAPTION : QLM_SETUP_CAPTION;
    MultiByteToWideChar(CP_ACP, 0, builtIn, -1, caption, kCaptionUnits);
  }
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kTextUnits) == 0) wide[0] = 0;
  wide[kTextUnits - 1] = 0;
  return MessageBoxW(owner, wide, caption, style);
}
