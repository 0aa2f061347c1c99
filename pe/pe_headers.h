// PeHeaders: the headers of a PE image (the DOS stub's pointer, the file
// header, the optional header with its data directory, the section table),
// read with a bounds check on every field. Shared by the stub's self-check
// and the tool: no allocation, nothing thrown, every failure a false.
#ifndef QLM_PE_PE_HEADERS_H
#define QLM_PE_PE_HEADERS_H

#include <stddef.h>
#include <stdint.h>

// Random access to the bytes of a file.
class PeBytes {
 public:
  virtual ~PeBytes() {}
  // The file's size in bytes.
  virtual uint64_t Size() const = 0;
  // Copies n bytes at offset into out. False when they do not lie inside
  // the file, or cannot be read.
  virtual bool Read(uint64_t offset, void* out, uint32_t n) = 0;
};

// Bytes held in memory.
class PeBuffer : public PeBytes {
 public:
  PeBuffer(const unsigned char* data, uint64_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, uint32_t n) override;

 private:
  const unsigned char* data_;
  uint64_t size_;
};

// Little-endian fields (inline: the compiler makes each one load).
inline uint16_t PeLoad16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t PeLoad32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PeStore16(unsigned char* p, uint16_t value);
void PeStore32(unsigned char* p, uint32_t value);

// Data directory entries by index.
enum PeDirectory {
  kPeExportDirectory = 0,
  kPeImportDirectory = 1,
  kPeResourceDirectory = 2,
  kPeExceptionDirectory = 3,
  kPeSecurityDirectory = 4,  // a file offset, not an RVA: the certificate table
  kPeRelocationDirectory = 5,
  kPeDebugDirectory = 6,
  kPeDirectoryLimit = 16
};

// Offsets of fields, from the start of the optional header (the same in
// PE32 and PE32+ unless named otherwise), and sizes.
enum PeLayout {
  kPeSignatureSize = 4,          // "PE\0\0"
  kPeFileHeaderSize = 20,
  kPeSectionHeaderSize = 40,
  kPeSizeOfInitializedData = 8,
  kPeSectionAlignment = 32,
  kPeFileAlignment = 36,
  kPeSizeOfImage = 56,
  kPeSizeOfHeaders = 60,
  kPeCheckSum = 64,
  kPeDirectoryCountPe32 = 92,    // NumberOfRvaAndSizes; the directory follows it
  kPeDirectoryCountPe32Plus = 108,
};

// One entry of the section table.
struct PeSection {
  char Name[9];  // NUL-terminated
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t RawSize;    // SizeOfRawData
  uint32_t RawOffset;  // PointerToRawData
  uint32_t Characteristics;
  // The bytes the section spans once loaded: VirtualSize, or the raw size
  // when VirtualSize is 0.
  uint32_t Span() const { return VirtualSize != 0 ? VirtualSize : RawSize; }
};

// A view of a PE image's headers: Read checks where they lie, the getters
// decode the fields from the bytes Read was given, which must outlive it.
class PeHeaders {
 public:
  // Reads the headers from data, the first n bytes of a file (all of it, or
  // a first window of it). False (and nothing valid) unless the file starts
  // with "MZ", and the "PE\0\0" signature, the file header and the whole
  // optional header, its data directory count included, lie inside those
  // bytes, and the magic is PE32 (0x10B) or PE32+ (0x20B). Data directory
  // entries that the optional header has no room for count as absent; the
  // section table is checked when a section is read.
  bool Read(const unsigned char* data, uint32_t n);

  bool Valid() const { return data_ != nullptr; }
  bool Pe32Plus() const { return pe32Plus_; }
  uint16_t Machine() const { return PeLoad16(data_ + fileHeader_); }
  uint16_t SectionCount() const { return PeLoad16(data_ + fileHeader_ + 2); }
  uint32_t TimeDateStamp() const { return PeLoad32(data_ + fileHeader_ + 4); }
  uint32_t SectionAlignment() const { return Field(kPeSectionAlignment); }
  uint32_t FileAlignment() const { return Field(kPeFileAlignment); }
  uint32_t SizeOfImage() const { return Field(kPeSizeOfImage); }
  uint32_t SizeOfHeaders() const { return Field(kPeSizeOfHeaders); }

  // File offsets of the file header (after the signature), the optional
  // header, its end (where the section table starts), CheckSum, and the
  // data directory's first entry.
  uint32_t FileHeaderOffset() const { return fileHeader_; }
  uint32_t OptionalOffset() const { return optional_; }
  uint32_t OptionalEnd() const { return optional_ + optionalSize_; }
  uint32_t SectionTableOffset() const { return OptionalEnd(); }
  uint32_t CheckSumOffset() const { return optional_ + kPeCheckSum; }
  uint32_t DirectoryOffset() const { return directory_; }

  // Entries the optional header holds (at most 16).
  uint32_t DirectoryCount() const { return directoryCount_; }
  // The entry's two words; false (both 0) when the header has no such entry.
  bool Directory(uint32_t index, uint32_t& rva, uint32_t& size) const {
    const bool present = data_ != nullptr && index < directoryCount_;
    rva = present ? PeLoad32(data_ + directory_ + 8 * index) : 0;
    size = present ? PeLoad32(data_ + directory_ + 8 * index + 4) : 0;
    return present;
  }

  // Section index of the table; false when it does not lie inside the file.
  bool Section(PeBytes& bytes, uint32_t index, PeSection& out) const;
  // The file offset of n bytes at rva, when all of them lie inside one
  // section's raw data and inside the file.
  bool RvaToOffset(PeBytes& bytes, uint32_t rva, uint32_t n, uint64_t& offset) const;

 private:
  uint32_t Field(uint32_t at) const { return PeLoad32(data_ + optional_ + at); }

  const unsigned char* data_ = nullptr;  // null until a Read succeeds
  bool pe32Plus_ = false;
  uint32_t fileHeader_ = 0;
  uint32_t optional_ = 0;
  uint32_t optionalSize_ = 0;
  uint32_t directory_ = 0;
  uint32_t directoryCount_ = 0;
};

#endif
