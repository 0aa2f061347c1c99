/* The message boxes of the installer and their captions. The captions are
   string resources of the program, so that pack --title can give every
   window of an installer its product's title (the dialog templates carry
   the windows' own captions); a program without them (a test) gets the
   built-in texts. Read by the resource compiler and the tool too, which
   see only the macros. */
#ifndef QLM_SUPPORT_WINDOW_CAPTION_H
#define QLM_SUPPORT_WINDOW_CAPTION_H

#define QLM_SETUP_CAPTION_ID 1  /* the setup dialog's question and the usage box */
#define QLM_ERROR_CAPTION_ID 2  /* every error box */
#define QLM_SETUP_CAPTION "Quillmar Setup"
#define QLM_ERROR_CAPTION "Quillmar exception"

#if defined(_WIN32) && !defined(RC_INVOKED)
#include <windows.h>

/* MessageBox with the text (in UTF-8) and the caption of that id: the
   string resource as stored (any script), else the built-in text. Returns
   what MessageBox returns. */
int CaptionedMessageBox(HWND owner, const char* text, unsigned captionId, UINT style);
#endif

#endif
