// Dialog captions: the stub's two templates (extended and classic) read,
// captions of every length up to an alignment period written with the
// controls kept whole, templates with menu and class fields, damage.
#include "pe/dialog_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pe/pe_error.h"
#include "pe/resource_tree.h"
#include "tests/pe/pe_test_support.h"

namespace {

// The template's bytes from its first control on: what follows the caption
// and font, found independently by the font's face name.
Bytes ControlsOf(const Bytes& dialog, const std::u16string& face) {
  const Bytes name = Utf16Bytes(face + u'\0');
  auto at = std::search(dialog.begin(), dialog.end(), name.begin(), name.end());
  EXPECT_NE(at, dialog.end());
  size_t offset = (at - dialog.begin()) + name.size();
  offset = (offset + 3) & ~size_t(3);
  return Bytes(dialog.begin() + offset, dialog.end());
}

TEST(DialogTemplateTest, TheStubsCaptionsAreReadAndReplaced) {
  const ResourceTree tree = TreeOf(StubImage("x86"));
  struct Case {
    uint32_t Id;
    std::u16string Caption;
  } cases[] = {{103, u"Quillmar Self-extracting EXE"}, {104, u"Quillmar Setup"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    const Bytes dialog = tree.First(kResourceDialog, ResourceName::Number(c.Id))->Bytes;
    std::u16string caption;
    ASSERT_TRUE(ReadDialogCaption(dialog, caption));
    EXPECT_EQ(caption, c.Caption);
    const Bytes controls = ControlsOf(dialog, u"MS Sans Serif");
    ASSERT_FALSE(controls.empty());
    // Captions of 0 to 9 units move the controls by every amount modulo 4.
    std::u16string longer;
    for (int n = 0; n < 10; ++n, longer += u"\u00e9\u4e2d\U0001F600"[n % 4]) {
      const Bytes changed = WithDialogCaption(dialog, longer);
      ASSERT_TRUE(ReadDialogCaption(changed, caption));
      EXPECT_EQ(caption, longer);
      EXPECT_EQ(ControlsOf(changed, u"MS Sans Serif"), controls) << n;
      EXPECT_EQ(Bytes(changed.begin(), changed.begin() + (c.Id == 103 ? 26 : 18)),
                Bytes(dialog.begin(), dialog.begin() + (c.Id == 103 ? 26 : 18)));
    }
    EXPECT_EQ(WithDialogCaption(dialog, c.Caption), dialog);
  }
}

TEST(DialogTemplateTest, MenuAndClassFieldsAreSkipped) {
  // Classic, no font: a menu by ordinal and a class by name.
  Bytes dialog(18, 0);
  Put32(dialog, 0, 0x80C00000);
  Put16(dialog, 8, 1);  // one control
  for (uint32_t w : {0xFFFFu, 7u}) dialog.push_back(w & 0xFF), dialog.push_back(w >> 8);
  for (const Bytes& part : {Utf16Bytes(u"MyClass"), Bytes(2, 0), Utf16Bytes(u"Old"), Bytes(2, 0)})
    dialog.insert(dialog.end(), part.begin(), part.end());
  dialog.resize((dialog.size() + 3) & ~size_t(3), 0);
  const Bytes control(24, 0x77);
  dialog.insert(dialog.end(), control.begin(), control.end());
  std::u16string caption;
  ASSERT_TRUE(ReadDialogCaption(dialog, caption));
  EXPECT_EQ(caption, u"Old");
  for (const std::u16string& next : {std::u16string(u"N"), std::u16string(u"New!")}) {
    const Bytes changed = WithDialogCaption(dialog, next);
    ASSERT_TRUE(ReadDialogCaption(changed, caption));
    EXPECT_EQ(caption, next);
    EXPECT_EQ(changed.size() % 4, 0u);
    EXPECT_EQ(Bytes(changed.end() - 24, changed.end()), control);
  }
  EXPECT_THROW(WithDialogCaption(dialog, std::u16string(u"a\0b", 3)), PeError);
}

TEST(DialogTemplateTest, CutTemplatesAreNotRead) {
  const Bytes dialog =
      TreeOf(StubImage("x86")).First(kResourceDialog, ResourceName::Number(104))->Bytes;
  // The header, caption and font end after the face name's NUL.
  const Bytes face = Utf16Bytes(u"MS Sans Serif");
  const size_t end = (std::search(dialog.begin(), dialog.end(), face.begin(), face.end()) -
                      dialog.begin()) + face.size() + 2;
  std::u16string caption;
  for (size_t n = 0; n < end; ++n) {
    Bytes cut(dialog.begin(), dialog.begin() + n);
    EXPECT_FALSE(ReadDialogCaption(cut, caption)) << n;
    EXPECT_THROW(WithDialogCaption(cut, u"x"), PeError) << n;
  }
  EXPECT_TRUE(ReadDialogCaption(Bytes(dialog.begin(), dialog.begin() + end), caption));
}

}  // namespace
