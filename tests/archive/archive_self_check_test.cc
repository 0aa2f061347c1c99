// The self-check of signed installers: where the installer logically ends
// (a well-formed certificate table ends the file, anything else is an
// unsigned file judged whole), the two header fields read as zero, the
// writer's output ready for signing, and PE headers of every shape read
// without a byte outside the file.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_format.h"
#include "archive/self_check.h"
#include "tests/archive/archive_test_support.h"

namespace {

// A minimal PE image: DOS header, "PE\0\0" at 0x80, a file header and an
// optional header with 16 data directories, padded to SizeOfHeaders (0x200).
const uint32_t kPeAt = 0x80;
const uint32_t kOptionalAt = kPeAt + 24;
const uint32_t kSizeOfHeaders = 0x200;

struct PeShape {
  const char* Label;
  uint16_t Magic;
  uint32_t DirectoryAt;  // from the optional header
};
const PeShape kPe32 = {"PE32", 0x10B, 96};
const PeShape kPe32Plus = {"PE32+", 0x20B, 112};

uint32_t CheckSumAt() { return kOptionalAt + 64; }
uint32_t SecurityAt(const PeShape& shape) { return kOptionalAt + shape.DirectoryAt + 32; }
uint32_t CountAt(const PeShape& shape) { return kOptionalAt + shape.DirectoryAt - 4; }

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) { StoreLE32(&b[at], v); }
uint32_t Get32(const Bytes& b, size_t at) { return LoadLE32(&b[at]); }

Bytes PeStub(const PeShape& shape) {
  Bytes b(kSizeOfHeaders, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, kPeAt);
  memcpy(&b[kPeAt], "PE\0\0", 4);
  Put16(b, kPeAt + 4, shape.Magic == 0x10B ? 0x14C : 0x8664);
  Put16(b, kPeAt + 20, static_cast<uint16_t>(shape.DirectoryAt + 16 * 8));
  Put16(b, kOptionalAt, shape.Magic);
  Put32(b, kOptionalAt + 60, kSizeOfHeaders);
  Put32(b, CheckSumAt(), 0x0001A5DE);  // a linker's checksum: pack clears it
  Put32(b, CountAt(shape), 16);
  return b;
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes Packed(const Bytes& stub, const std::string& contents = "signed contents",
             const CompressionChoice* compression = nullptr) {
  PackSettings settings;
  settings.StreamMask = 0x0BADF00D;
  settings.DataKey = "key";
  settings.DefaultInstallDir = "C:\\Signed";
  settings.ProductName = "Signed";
  return WriteArchive(settings, {""}, {{"a.txt", FileEntry{}, contents}}, AsString(stub),
                      compression);
}

// Stored, and compressed where this build has an encoder.
std::vector<const CompressionChoice*> Variants() {
  static const CompressionChoice lzma;
  std::vector<const CompressionChoice*> variants = {nullptr};
  if (StreamCompressor::Available()) variants.push_back(&lzma);
  return variants;
}

// Bytes LZMA cannot shrink much, so that each extra byte changes the
// compressed stream's length.
std::string Scrambled(size_t n) {
  std::string text(n, '\0');
  uint32_t x = 0x9E3779B9u;
  for (char& c : text) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return text;
}

// What a signing tool does: a certificate table of tableSize bytes appended,
// the Security entry pointing at it and CheckSum recomputed (any value).
Bytes Signed(const Bytes& installer, const PeShape& shape, uint32_t tableSize = 1464) {
  Bytes b = installer;
  const uint32_t offset = uint32_t(b.size());
  b.resize(b.size() + tableSize, 0x30);
  Put32(b, offset, tableSize);
  Put16(b, offset + 4, 0x0200);
  Put16(b, offset + 6, 0x0002);
  Put32(b, SecurityAt(shape), offset);
  Put32(b, SecurityAt(shape) + 4, tableSize);
  Put32(b, CheckSumAt(), 0x00021177);
  return b;
}

// The layout read through a MemoryBytes over an exact-size heap copy: the
// source refuses any window outside the file, and the sanitizers watch the
// copy.
ImageLayout LayoutOf(const Bytes& file) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[file.size() ? file.size() : 1]);
  if (!file.empty()) memcpy(copy.get(), file.data(), file.size());
  MemoryBytes bytes(copy.get(), uint32_t(file.size()));
  return SelfCheck::Layout(bytes, uint32_t(file.size()));
}

TEST(SelfCheck, WriterOutputIsReadyForSigning) {
  for (const CompressionChoice* compression : Variants()) {
    for (const PeShape& shape : {kPe32, kPe32Plus}) {
      // Every remainder modulo 8 of the unpadded length (the compressed
      // stream's length only known once written).
      for (size_t extra = 0; extra < 8; ++extra) {
        SCOPED_TRACE(std::string(shape.Label) + (compression ? " compressed" : " stored") +
                     " contents " + std::to_string(extra));
        const std::string contents =
            compression ? Scrambled(200 + extra) : std::string(10 + extra, 'c');
        const Bytes file = Packed(PeStub(shape), contents, compression);
        EXPECT_EQ(0u, file.size() % 8);
        EXPECT_EQ(0u, Get32(file, CheckSumAt()));
        EXPECT_EQ(0u, Get32(file, SecurityAt(shape)));
        EXPECT_EQ(0u, Get32(file, SecurityAt(shape) + 4));
        // The padding lies inside the payload area, which ends at the trailer.
        const size_t header = file.size() - kTrailerSize;
        EXPECT_EQ(kSizeOfHeaders, Get32(file, header + 4 * kPayloadOffsetWord));
        EXPECT_EQ(header - kSizeOfHeaders, Get32(file, header + 4 * kPayloadAreaSizeWord));
        if (compression) {
          // The stream ends where the padding starts, before the trailer.
          const uint64_t streamEnd = uint64_t(Get32(file, header + 4 * kCompressedOffsetWord)) +
                                     Get32(file, header + 4 * kCompressedSizeWord);
          EXPECT_LE(streamEnd, header);
          EXPECT_GT(streamEnd + 8, header);
        }
        const ReadResult read = ReadAll(file);
        ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
        EXPECT_EQ(compression != nullptr, read.Compressed);
        EXPECT_EQ(std::vector<std::string>{contents}, read.Contents);
      }
    }
  }
}

TEST(SelfCheck, SignedInstallerReadsAsUnsigned) {
  for (const CompressionChoice* compression : Variants())
  for (const PeShape& shape : {kPe32, kPe32Plus}) {
    SCOPED_TRACE(std::string(shape.Label) + (compression ? " compressed" : " stored"));
    const Bytes unsigned_ =
        Packed(PeStub(shape), std::string(3 << 20, 'b'), compression);  // several windows
    const ReadResult expected = ReadAll(unsigned_);
    ASSERT_EQ(ReadStage::Done, expected.FailedAt) << expected.Message;
    EXPECT_EQ(compression != nullptr, expected.Compressed);
    // One signature, a nested second one (a larger table), and a table of
    // the smallest size, its header alone.
    for (uint32_t tableSize : {1464u, 2952u, 8u}) {
      const Bytes file = Signed(unsigned_, shape, tableSize);
      const ImageLayout layout = LayoutOf(file);
      EXPECT_EQ(unsigned_.size(), layout.LogicalEnd);
      EXPECT_EQ(tableSize, layout.CertificateSize);
      EXPECT_TRUE(layout.SecurityEntrySet);
      const ReadResult read = ReadAll(file);
      ASSERT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
      EXPECT_EQ(expected.Names, read.Names);
      EXPECT_EQ(expected.Contents, read.Contents);
      EXPECT_EQ(expected.InstallDir, read.InstallDir);
    }
  }
}

// Only a signed file reads the two fields as zero; elsewhere any change
// still fails, as it always did.
TEST(SelfCheck, ChangedBytesFailSignedOrNot) {
  const PeShape& shape = kPe32Plus;
  const Bytes unsigned_ = Packed(PeStub(shape));
  const Bytes signed_ = Signed(unsigned_, shape);
  struct Case {
    const char* Label;
    const Bytes& File;
    size_t At;
    bool Passes;
  };
  const Case cases[] = {
      {"unsigned: CheckSum", unsigned_, CheckSumAt(), false},
      {"unsigned: Security entry", unsigned_, SecurityAt(shape) + 7, false},
      {"signed: CheckSum", signed_, CheckSumAt() + 3, true},
      {"signed: DOS header", signed_, 0x40, false},
      {"signed: field after the Security entry", signed_, SecurityAt(shape) + 8, false},
      {"signed: field before CheckSum", signed_, CheckSumAt() - 1, false},
      {"signed: payload byte", signed_, kSizeOfHeaders + 20, false},
      {"signed: last digest byte", signed_, unsigned_.size() - 1, false},
      {"signed: inside the certificate", signed_, unsigned_.size() + 100, true},
  };
  for (const Case& c : cases) {
    Bytes file = c.File;
    file[c.At] ^= 0x5A;
    const ReadResult read = ReadAll(file);
    EXPECT_EQ(c.Passes ? ReadStage::Done : ReadStage::Digest, read.FailedAt) << c.Label;
  }
}

// A certificate table that is not well formed makes the file unsigned: the
// whole file is hashed with the fields as they stand, and the digest fails.
TEST(SelfCheck, MalformedTablesCountAsUnsigned) {
  struct Case {
    const char* Label;
    void (*Damage)(Bytes& file, const PeShape& shape, uint32_t tableAt);
  };
  const Case cases[] = {
      {"dwLength one short", [](Bytes& f, const PeShape&, uint32_t at) {
         Put32(f, at, Get32(f, at) - 1);
       }},
      {"dwLength one long", [](Bytes& f, const PeShape&, uint32_t at) {
         Put32(f, at, Get32(f, at) + 1);
       }},
      {"revision 0x0100", [](Bytes& f, const PeShape&, uint32_t at) { Put16(f, at + 4, 0x0100); }},
      {"bytes appended after the table", [](Bytes& f, const PeShape&, uint32_t) {
         f.resize(f.size() + 8, 0);
       }},
      {"table cut short", [](Bytes& f, const PeShape&, uint32_t) { f.resize(f.size() - 8); }},
      {"offset not 8-byte aligned", [](Bytes& f, const PeShape& s, uint32_t at) {
         f.insert(f.begin() + at, 4, 0);
         Put32(f, SecurityAt(s), at + 4);
       }},
      {"offset inside the payload", [](Bytes& f, const PeShape& s, uint32_t) {
         const uint32_t inside = kSizeOfHeaders + 16;  // the stream, after the stub
         Put32(f, SecurityAt(s), inside);
         Put32(f, SecurityAt(s) + 4, uint32_t(f.size()) - inside);
       }},
      {"size smaller than the table header", [](Bytes& f, const PeShape& s, uint32_t at) {
         f.resize(at + 4);
         Put32(f, SecurityAt(s) + 4, 4);
       }},
      {"offset + size wraps to the file size", [](Bytes& f, const PeShape& s, uint32_t) {
         Put32(f, SecurityAt(s), 0xFFFFFFF8u);
         Put32(f, SecurityAt(s) + 4, uint32_t(f.size()) + 8);
       }},
      {"no Security slot in the directory", [](Bytes& f, const PeShape& s, uint32_t) {
         Put32(f, CountAt(s), 4);
       }},
      {"optional header too short for the entry", [](Bytes& f, const PeShape& s, uint32_t) {
         Put16(f, kPeAt + 20, static_cast<uint16_t>(s.DirectoryAt + 4 * 8));
       }},
      {"unknown optional header magic", [](Bytes& f, const PeShape&, uint32_t) {
         Put16(f, kOptionalAt, 0x107);
       }},
  };
  for (const PeShape& shape : {kPe32, kPe32Plus}) {
    const Bytes unsigned_ = Packed(PeStub(shape));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shape.Label) + ": " + c.Label);
      Bytes file = Signed(unsigned_, shape);
      c.Damage(file, shape, uint32_t(unsigned_.size()));
      const ImageLayout layout = LayoutOf(file);
      EXPECT_EQ(file.size(), layout.LogicalEnd);
      EXPECT_EQ(0u, layout.CertificateSize);
      EXPECT_EQ(ReadStage::Digest, ReadAll(file).FailedAt);
    }
  }
}

// A table inside the headers is refused even when everything else about it
// is right and the digest covers it: the table must lie after the headers.
TEST(SelfCheck, TableInsideTheHeadersCountsAsUnsigned) {
  const PeShape& shape = kPe32;
  Bytes stub = PeStub(shape);
  const uint32_t at = 0x180;  // 8-byte aligned, below SizeOfHeaders
  stub.resize(0x400, 0);      // room for a table that ends the file
  Bytes file = Packed(stub);
  const uint32_t tableSize = uint32_t(file.size()) - at;
  Put32(file, at, tableSize);
  Put16(file, at + 4, 0x0200);
  Put32(file, SecurityAt(shape), at);
  Put32(file, SecurityAt(shape) + 4, tableSize);
  // Resealed over the whole file, so only the placement is wrong.
  FixDigest(file);
  const ImageLayout layout = LayoutOf(file);
  EXPECT_EQ(0u, layout.CertificateSize);
  EXPECT_EQ(file.size(), layout.LogicalEnd);
  // The whole file is judged as it stands, and passes: the entry is just data.
  const ReadResult read = ReadAll(file);
  EXPECT_EQ(ReadStage::Done, read.FailedAt) << read.Message;
}

// Any prefix of a signed image, and garbage headers, are read without a
// byte outside the file and count as unsigned.
TEST(SelfCheck, GarbageHeadersAreReadInBounds) {
  for (const PeShape& shape : {kPe32, kPe32Plus}) {
    const Bytes whole = Signed(PeStub(shape), shape, 64);
    for (size_t length = 0; length < whole.size(); ++length) {
      const Bytes cut(whole.begin(), whole.begin() + length);
      const ImageLayout layout = LayoutOf(cut);
      ASSERT_EQ(length, layout.LogicalEnd) << shape.Label << " cut at " << length;
      EXPECT_EQ(0u, layout.CertificateSize);
    }
    // The uncut image is signed: the cuts above ended before the table did.
    EXPECT_EQ(64u, LayoutOf(whole).CertificateSize);
  }
  struct Case {
    const char* Label;
    uint32_t At;
    uint32_t Value;
  };
  const Case cases[] = {
      {"no MZ", 0, 0x00905A4E},
      {"e_lfanew past the end", 0x3C, 0xFFFFFFF0},
      {"e_lfanew at the last bytes", 0x3C, kSizeOfHeaders - 8},
      {"no PE signature", kPeAt, 0x00004550 ^ 0x20},
      {"optional header larger than the file", kPeAt + 20, 0xFFFF},
  };
  const Bytes stub = PeStub(kPe32Plus);
  for (const Case& c : cases) {
    Bytes file = stub;
    if (c.At == kPeAt + 20)
      Put16(file, c.At, static_cast<uint16_t>(c.Value));
    else
      Put32(file, c.At, c.Value);
    const ImageLayout layout = LayoutOf(file);
    EXPECT_EQ(file.size(), layout.LogicalEnd) << c.Label;
    EXPECT_EQ(0u, layout.CheckSumOffset) << c.Label;
    EXPECT_EQ(0u, layout.SecurityEntryOffset) << c.Label;
  }
}

}  // namespace
