// The "\\?\" form of an absolute path, which the wide file functions take at
// any length (up to 32,767 units) where the plain form stops at MAX_PATH.
// Portable, so that it is tested natively; support/wide_path.h applies it.
#ifndef QLM_SUPPORT_LONG_PATH_H
#define QLM_SUPPORT_LONG_PATH_H

#include <stdint.h>

class KV_WideString;

// Paths of at least this many units take the long form: the limit of
// CreateDirectory (MAX_PATH less room for an 8.3 name), below which every
// file function takes the plain form.
enum { kLongPathUnits = 248 };

// Writes to out the long form of the n units of an absolute path and
// returns true: "C:\a" becomes "\\?\C:\a", "\\server\share\a" becomes
// "\\?\UNC\server\share\a". The system does not normalise a path in that
// form, so it is normalised here the way the plain form would have been:
// '/' becomes '\', empty and "." components go, ".." removes the component
// before it (never the drive or the share), a component's one trailing dot
// goes, and the last component (when the path does not end in a separator)
// loses every trailing dot and space. A trailing separator stays. A path
// already in "\\?\" or "\\.\" form is copied as it is. Returns false, out
// untouched, for anything else (a relative path, "C:a", "\a", a share
// without a name): the caller makes it absolute first. Raises code 2 when
// memory runs out.
bool ToLongPathForm(const char16_t* path, int32_t n, KV_WideString& out);

#endif
