// The settings area's records, decoded and checked.
#include "archive/install_options.h"

#include "archive/archive_format.h"
#include "archive/name_rule.h"
#include "support/kv_wide_string.h"

InstallOptions::InstallOptions()
    : RunDirectory(kRunInCaller), RunWhenSilent(false), Scope(kScopeUser) {}

namespace {

// True when the n bytes are valid UTF-8 without a 0 byte.
bool IsText(const unsigned char* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] == 0) return false;
  if (n == 0) return true;
  KV_WideString form;
  return n <= 0x7FFFFFFF &&
         Utf8Names().Decode(reinterpret_cast<const char*>(p), static_cast<int32_t>(n),
                            form.PrepareBuffer(static_cast<int32_t>(n))) >= 0;
}

// Null when the n UTF-8 bytes pass the name rule as kind.
const char* NameProblemOf(const unsigned char* p, uint32_t n, NameKind kind) {
  KV_WideString form;
  return JudgeStoredName(Utf8Names(), reinterpret_cast<const char*>(p),
                         static_cast<int32_t>(n), kind, form);
}

const char* TakeText(const unsigned char* p, uint32_t n, KV_String& out) {
  if (!IsText(p, n)) return "setting is not UTF-8 text";
  out.Assign(p, static_cast<int32_t>(n));
  return 0;
}

const char* TakeWord(const unsigned char* p, uint32_t n, uint32_t highest, uint32_t& out) {
  if (n != 4) return "setting is not one word";
  out = LoadLE32(p);
  return out > highest ? "setting out of range" : 0;
}

// NAME, a 0 byte, TARGET: both relative paths under the name rule.
const char* TakeShortcut(const unsigned char* p, uint32_t n, InstallOptions& options) {
  uint32_t split = 0;
  while (split < n && p[split] != 0) ++split;
  if (split == n) return "shortcut without a target";
  const unsigned char* target = p + split + 1;
  const uint32_t targetLength = n - split - 1;
  if (const char* problem = NameProblemOf(p, split, kNamePath)) return problem;
  if (const char* problem = NameProblemOf(target, targetLength, kNamePath)) return problem;
  KV_String name, path;
  name.Assign(p, static_cast<int32_t>(split));
  path.Assign(target, static_cast<int32_t>(targetLength));
  options.ShortcutNames.AddCopy(name.Text());
  options.ShortcutTargets.AddCopy(path.Text());
  return 0;
}

const char* TakeRecord(uint32_t tag, const unsigned char* p, uint32_t n,
                       InstallOptions& options) {
  switch (tag) {
    case kOptionRunArguments:
      return TakeText(p, n, options.RunArguments);
    case kOptionRunDirectory:
      return TakeWord(p, n, kRunInRoot, options.RunDirectory);
    case kOptionRunWhenSilent:
      options.RunWhenSilent = true;
      return n == 0 ? 0 : "setting holds bytes where none belong";
    case kOptionUninstaller:
      if (const char* problem = NameProblemOf(p, n, kNameComponent)) return problem;
      return TakeText(p, n, options.Uninstaller);
    case kOptionProductId:
      return TakeText(p, n, options.ProductId);
    case kOptionProductVersion:
      return TakeText(p, n, options.ProductVersion);
    case kOptionPublisher:
      return TakeText(p, n, options.Publisher);
    case kOptionShortcut:
      return TakeShortcut(p, n, options);
    case kOptionScope:
      return TakeWord(p, n, kScopeMachine, options.Scope);
    default:
      return "unknown setting";
  }
}

// Tags are below 32: one bit each marks those seen.
bool SeenBefore(uint32_t tag, uint32_t& seen) {
  if (tag == kOptionShortcut || tag >= 32) return false;
  const uint32_t bit = 1u << tag;
  const bool before = (seen & bit) != 0;
  seen |= bit;
  return before;
}

}  // namespace

const char* ParseInstallOptions(const unsigned char* area, uint32_t size, InstallOptions& options) {
  uint32_t seen = 0;
  for (uint32_t at = 0; at < size;) {
    if (size - at < 8) return "setting cut short";
    const uint32_t tag = LoadLE32(area + at);
    const uint32_t length = LoadLE32(area + at + 4);
    at += 8;
    if (length > size - at) return "setting cut short";
    if (SeenBefore(tag, seen)) return "setting given twice";
    if (const char* problem = TakeRecord(tag, area + at, length, options)) return problem;
    at += length;
  }
  return 0;
}
