// Dialog templates: the fixed header (18 bytes classic; 26 extended, which
// starts with version 1 and signature 0xFFFF), then the menu, the window
// class and the caption (each 0x0000 for none, 0xFFFF and an ordinal, or
// NUL-terminated UTF-16; the caption is always text), then with DS_SETFONT
// the font (point size, in the extended form weight, italic and character
// set, and the face name), then the controls, each on a 4-byte boundary.
#include "pe/dialog_template.h"

#include <stddef.h>
#include <stdint.h>

#include "pe/pe_error.h"
#include "pe/pe_headers.h"

namespace {

const uint32_t kSetFont = 0x40;  // DS_SETFONT (DS_SHELLFONT includes it)

struct Layout {
  size_t Caption = 0;     // where the caption starts
  size_t CaptionEnd = 0;  // past its NUL
  size_t FontEnd = 0;     // past the font, or the caption when there is none
  size_t Controls = 0;    // the first control: FontEnd rounded up to 4
};

// Skips a NUL-terminated UTF-16 string at at; false when it runs past the end.
bool SkipText(const std::vector<unsigned char>& b, size_t& at) {
  for (;; at += 2) {
    if (at + 2 > b.size()) return false;
    if (PeLoad16(&b[at]) == 0) {
      at += 2;
      return true;
    }
  }
}

// Skips a menu or class field: none, an ordinal, or text.
bool SkipNameOrOrdinal(const std::vector<unsigned char>& b, size_t& at) {
  if (at + 2 > b.size()) return false;
  const uint16_t first = PeLoad16(&b[at]);
  if (first == 0xFFFF) {
    at += 4;
    return at <= b.size();
  }
  return SkipText(b, at);
}

bool Parse(const std::vector<unsigned char>& b, Layout& out) {
  const bool extended = b.size() >= 4 && PeLoad16(&b[0]) == 1 && PeLoad16(&b[2]) == 0xFFFF;
  const size_t header = extended ? 26 : 18;
  if (b.size() < header) return false;
  const uint32_t style = PeLoad32(&b[extended ? 12 : 0]);
  size_t at = header;
  if (!SkipNameOrOrdinal(b, at) || !SkipNameOrOrdinal(b, at)) return false;
  out.Caption = at;
  if (!SkipText(b, at)) return false;
  out.CaptionEnd = at;
  if (style & kSetFont) {
    at += extended ? 6 : 2;  // point size; weight, italic, character set
    if (at > b.size() || !SkipText(b, at)) return false;
  }
  out.FontEnd = at;
  out.Controls = (at + 3) & ~size_t(3);
  return true;
}

}  // namespace

bool ReadDialogCaption(const std::vector<unsigned char>& dialog, std::u16string& caption) {
  Layout layout;
  caption.clear();
  if (!Parse(dialog, layout)) return false;
  for (size_t at = layout.Caption; at + 2 < layout.CaptionEnd; at += 2)
    caption += static_cast<char16_t>(PeLoad16(&dialog[at]));
  return true;
}

std::vector<unsigned char> WithDialogCaption(const std::vector<unsigned char>& dialog,
                                             const std::u16string& caption) {
  Layout layout;
  if (!Parse(dialog, layout)) throw PeError("a dialog template is damaged");
  if (caption.find(u'\0') != std::u16string::npos) throw PeError("a caption holds a NUL");
  std::vector<unsigned char> out(dialog.begin(), dialog.begin() + layout.Caption);
  for (char16_t unit : caption) {
    out.push_back(static_cast<unsigned char>(unit));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), dialog.begin() + layout.CaptionEnd, dialog.begin() + layout.FontEnd);
  if (layout.Controls < dialog.size()) {
    out.resize((out.size() + 3) & ~size_t(3), 0);
    out.insert(out.end(), dialog.begin() + layout.Controls, dialog.end());
  }
  return out;
}
