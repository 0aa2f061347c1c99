// VersionInfo: the version resource (RT_VERSION) of a program, the
// VS_VERSIONINFO block that Windows shows on a file's Details page: the
// fixed file and product versions, one table of strings in one language
// and code page, and the translation that names that table.
#ifndef QLM_PE_VERSION_INFO_H
#define QLM_PE_VERSION_INFO_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

struct VersionInfo {
  uint16_t FileVersion[4] = {0, 0, 0, 0};  // major, minor, build, revision
  uint16_t ProductVersion[4] = {0, 0, 0, 0};
  uint32_t FileFlagsMask = 0x3F;  // VS_FFI_FILEFLAGSMASK
  uint32_t FileOs = 0x00040004;  // VOS_NT_WINDOWS32
  uint32_t FileType = 1;         // VFT_APP
  uint16_t Language = 0x0409;    // US English
  uint16_t CodePage = 1200;      // UTF-16
  // Name and value pairs (CompanyName, FileDescription...), in order.
  std::vector<std::pair<std::u16string, std::u16string>> Strings;

  // The value of a string, or null.
  const std::u16string* String(const std::u16string& name) const;
};

// Parses "X.Y.Z" or "X.Y.Z.W", each part a decimal number 0 to 65535
// (digits only); a missing W is 0. False for anything else.
bool ParseVersionNumber(const std::string& text, uint16_t out[4]);

// "X.Y.Z.W".
std::string VersionNumberText(const uint16_t version[4]);

// The resource's bytes. Throws PeError when the block would pass 65535
// bytes, the largest length its header can state.
std::vector<unsigned char> BuildVersionResource(const VersionInfo& info);

// Reads a version resource: the fixed information and the strings of its
// first string table. False when it is not one or anything in it lies
// outside the bytes or its stated lengths.
bool ReadVersionResource(const std::vector<unsigned char>& resource, VersionInfo& out);

#endif
