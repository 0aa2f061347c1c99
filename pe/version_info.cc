// The VS_VERSIONINFO format: every block is a 16-bit length (of the block
// with its children), a value length, a type (1 text, 0 binary), a
// NUL-terminated UTF-16 key, padding to 4 bytes, the value, padding to 4,
// then the child blocks, each starting on a 4-byte boundary.
#include "pe/version_info.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "pe/pe_error.h"
#include "pe/pe_headers.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const uint32_t kFixedSignature = 0xFEEF04BD;
const uint32_t kFixedStructVersion = 0x00010000;
const uint32_t kFixedSize = 52;
const uint16_t kText = 1, kBinary = 0;
const uint32_t kMaxBlock = 0xFFFF;

void Pad4(Bytes& out) { out.resize((out.size() + 3) & ~size_t(3), 0); }

void AppendUtf16(Bytes& out, const std::u16string& text) {
  for (char16_t unit : text) {
    out.push_back(static_cast<unsigned char>(unit));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

void Append32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

Bytes Block(const std::u16string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
            const std::vector<Bytes>& children) {
  Bytes out(6, 0);
  AppendUtf16(out, key);
  Pad4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    Pad4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  if (out.size() > kMaxBlock)
    throw PeError("the version information would pass 64 KiB; shorten its strings");
  PeStore16(&out[0], static_cast<uint16_t>(out.size()));
  PeStore16(&out[2], valueLength);
  PeStore16(&out[4], type);
  return out;
}

uint32_t High(const uint16_t v[4]) { return (uint32_t(v[0]) << 16) | v[1]; }
uint32_t Low(const uint16_t v[4]) { return (uint32_t(v[2]) << 16) | v[3]; }

std::u16string Ascii(const char* text) { return std::u16string(text, text + strlen(text)); }

std::u16string TableKey(uint16_t language, uint16_t codePage) {
  char key[9];
  snprintf(key, sizeof key, "%04X%04X", language, codePage);
  return std::u16string(key, key + 8);
}

// One block of a resource being read: where it lies, its key and value.
struct ReadBlock {
  size_t Start = 0, End = 0;    // the block, by its length
  size_t Value = 0;             // where its value starts
  std::u16string Key;
};

// Reads the block at start inside [.., limit); false when it is damaged.
bool ReadBlockAt(const Bytes& b, size_t start, size_t limit, ReadBlock& out) {
  if (start + 6 > limit) return false;
  const size_t length = PeLoad16(&b[start]);
  if (length < 6 || length > limit - start) return false;
  out.Start = start;
  out.End = start + length;
  out.Key.clear();
  size_t at = start + 6;
  for (;; at += 2) {
    if (at + 2 > out.End) return false;
    const char16_t unit = static_cast<char16_t>(PeLoad16(&b[at]));
    if (unit == 0) break;
    out.Key += unit;
  }
  out.Value = std::min((at + 2 + 3) & ~size_t(3), out.End);
  return true;
}

// The NUL-terminated UTF-16 text from at up to end.
std::u16string TextAt(const Bytes& b, size_t at, size_t end) {
  std::u16string text;
  for (; at + 2 <= end; at += 2) {
    const char16_t unit = static_cast<char16_t>(PeLoad16(&b[at]));
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

// Calls visit for each child block of parent, starting at first.
template <typename Visit>
bool Children(const Bytes& b, const ReadBlock& parent, size_t first, Visit visit) {
  for (size_t at = (first + 3) & ~size_t(3); at < parent.End; ) {
    ReadBlock child;
    if (!ReadBlockAt(b, at, parent.End, child) || !visit(child)) return false;
    at = (child.End + 3) & ~size_t(3);
  }
  return true;
}

bool ParseTableKey(const std::u16string& key, VersionInfo& out) {
  if (key.size() != 8) return false;
  uint32_t value = 0;
  for (char16_t c : key) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  out.Language = static_cast<uint16_t>(value >> 16);
  out.CodePage = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

const std::u16string* VersionInfo::String(const std::u16string& name) const {
  for (const auto& entry : Strings)
    if (entry.first == name) return &entry.second;
  return nullptr;
}

bool ParseVersionNumber(const std::string& text, uint16_t out[4]) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t count = 0, digits = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0) return false;
      ++count;
      digits = 0;
      continue;
    }
    if (text[i] < '0' || text[i] > '9' || count == 4) return false;  // a fifth part
    parts[count] = parts[count] * 10 + static_cast<uint32_t>(text[i] - '0');
    if (++digits > 5 || parts[count] > 0xFFFF) return false;
  }
  if (count < 3) return false;
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint16_t>(parts[k]);
  return true;
}

std::string VersionNumberText(const uint16_t v[4]) {
  char text[32];
  snprintf(text, sizeof text, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
  return text;
}

std::vector<unsigned char> BuildVersionResource(const VersionInfo& info) {
  Bytes fixed;
  const uint32_t words[13] = {kFixedSignature, kFixedStructVersion, High(info.FileVersion),
                              Low(info.FileVersion), High(info.ProductVersion),
                              Low(info.ProductVersion), info.FileFlagsMask, 0, info.FileOs,
                              info.FileType, 0, 0, 0};
  for (uint32_t word : words) Append32(fixed, word);

  std::vector<Bytes> strings;
  for (const auto& entry : info.Strings) {
    Bytes value;
    AppendUtf16(value, entry.second);
    if (entry.second.size() + 1 > kMaxBlock)
      throw PeError("the version information would pass 64 KiB; shorten its strings");
    strings.push_back(Block(entry.first, kText, value,
                            static_cast<uint16_t>(entry.second.size() + 1), {}));
  }
  Bytes table = Block(TableKey(info.Language, info.CodePage), kText, Bytes(), 0, strings);
  Bytes translation;
  translation.push_back(static_cast<unsigned char>(info.Language));
  translation.push_back(static_cast<unsigned char>(info.Language >> 8));
  translation.push_back(static_cast<unsigned char>(info.CodePage));
  translation.push_back(static_cast<unsigned char>(info.CodePage >> 8));
  Bytes var = Block(Ascii("Translation"), kBinary, translation, 4, {});
  Bytes stringInfo = Block(Ascii("StringFileInfo"), kText, Bytes(), 0, {table});
  Bytes varInfo = Block(Ascii("VarFileInfo"), kText, Bytes(), 0, {var});
  return Block(Ascii("VS_VERSION_INFO"), kBinary, fixed, kFixedSize, {stringInfo, varInfo});
}

bool ReadVersionResource(const std::vector<unsigned char>& b, VersionInfo& out) {
  out = VersionInfo();
  ReadBlock root;
  if (!ReadBlockAt(b, 0, b.size(), root) || root.Key != Ascii("VS_VERSION_INFO")) return false;
  if (root.Value + kFixedSize > root.End || PeLoad32(&b[root.Value]) != kFixedSignature)
    return false;
  const unsigned char* fixed = &b[root.Value];
  const uint32_t parts[4] = {PeLoad32(fixed + 8), PeLoad32(fixed + 12), PeLoad32(fixed + 16),
                             PeLoad32(fixed + 20)};
  for (int k = 0; k < 2; ++k) {
    uint16_t* target = k == 0 ? out.FileVersion : out.ProductVersion;
    target[0] = static_cast<uint16_t>(parts[2 * k] >> 16);
    target[1] = static_cast<uint16_t>(parts[2 * k]);
    target[2] = static_cast<uint16_t>(parts[2 * k + 1] >> 16);
    target[3] = static_cast<uint16_t>(parts[2 * k + 1]);
  }
  out.FileFlagsMask = PeLoad32(fixed + 24);
  out.FileOs = PeLoad32(fixed + 32);
  out.FileType = PeLoad32(fixed + 36);
  bool tableRead = false;
  return Children(b, root, root.Value + kFixedSize, [&](const ReadBlock& info) {
    if (info.Key != Ascii("StringFileInfo")) return true;
    return Children(b, info, info.Value, [&](const ReadBlock& table) {
      if (tableRead) return true;
      tableRead = true;
      if (!ParseTableKey(table.Key, out)) return false;
      return Children(b, table, table.Value, [&](const ReadBlock& entry) {
        out.Strings.emplace_back(entry.Key, TextAt(b, entry.Value, entry.End));
        return true;
      });
    });
  });
}
