// StubManifest: the process manifest of a stub (resource type RT_MANIFEST,
// id 1), found through the PE resource directory with every offset checked,
// and its requestedExecutionLevel read and rewritten in place.
#ifndef QLM_CLI_STUB_MANIFEST_H
#define QLM_CLI_STUB_MANIFEST_H

#include <stddef.h>

#include <string>

class StubManifest {
 public:
  // Looks for the manifest in the image's first size bytes. Found() is false
  // when the image is not a PE file, has no such resource, or any header,
  // table or entry on the way lies outside the bytes.
  StubManifest(const unsigned char* image, size_t size);

  bool Found() const { return found_; }
  size_t Offset() const { return offset_; }  // file offset of the manifest text
  size_t Size() const { return size_; }

  // The level attribute's value ("asInvoker", "requireAdministrator", ...);
  // "" when there is no manifest or no requestedExecutionLevel element.
  std::string ExecutionLevel() const;

  // Rewrites the element's attributes as level="<level>" uiAccess="false",
  // padded with spaces to the element's old length, so nothing else in the
  // image moves. Returns false (image unchanged) when there is no manifest,
  // no element, or not enough room.
  bool SetExecutionLevel(unsigned char* image, const std::string& level) const;

 private:
  bool Locate(const unsigned char* image, size_t size);
  // The element's attribute area: after "<requestedExecutionLevel", up to "/>".
  bool ElementSpan(const unsigned char* image, size_t& begin, size_t& end) const;

  const unsigned char* image_;
  bool found_;
  size_t offset_;
  size_t size_;
};

#endif
