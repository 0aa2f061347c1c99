// ExtractedFile: one file being written by extraction, through a single
// handle from creation to its stored times.
#ifndef QLM_DRIVER_EXTRACTED_FILE_H
#define QLM_DRIVER_EXTRACTED_FILE_H

#include <stdint.h>

struct FileStamp;

class ExtractedFile {
 public:
  ExtractedFile();
  ~ExtractedFile();  // closes a handle left open by a failure

  // Creates path afresh (replacing a file of that name), with the stored
  // attributes when creation can give them exactly. An existing file that
  // is read-only, hidden or system is made plain first and then replaced;
  // when it still cannot be replaced, it gets its attributes back. Throws
  // "Failed to create file" (4104) naming path. path must live until Finish.
  void Create(const char* path, uint32_t storedAttributes);
  // After Create: whether a file of that name was there and was replaced.
  bool Replaced() const { return replaced_; }
  // Appends length bytes; throws 4104 naming the path when they are not all written.
  void Write(const unsigned char* data, uint32_t length);
  // Sets the three stored times on the handle and closes it, then sets the
  // stored attributes if creation could not give them. Throws 4096 naming
  // the path when a step fails.
  void Finish(const FileStamp& stamp);
  // Closes the handle of a file left unfinished by a failure, so that it
  // can be deleted.
  void Abandon();

 private:
  ExtractedFile(const ExtractedFile&);
  ExtractedFile& operator=(const ExtractedFile&);

  const char* path_;
  void* handle_;            // INVALID_HANDLE_VALUE when none
  bool attributesPending_;  // SetFileAttributesW after closing
  bool replaced_;
};

#endif
