// The caption of a dialog template (RT_DIALOG), classic (DLGTEMPLATE) or
// extended (DLGTEMPLATEEX), read and replaced.
#ifndef QLM_PE_DIALOG_TEMPLATE_H
#define QLM_PE_DIALOG_TEMPLATE_H

#include <string>
#include <vector>

// The caption; false when the bytes are not a dialog template whose header
// lies inside them.
bool ReadDialogCaption(const std::vector<unsigned char>& dialog, std::u16string& caption);

// The template with another caption. The font and the controls follow the
// caption unchanged; the controls start on a 4-byte boundary again, so
// each keeps its place relative to that boundary. Throws PeError when the
// bytes are not a dialog template.
std::vector<unsigned char> WithDialogCaption(const std::vector<unsigned char>& dialog,
                                             const std::u16string& caption);

#endif
