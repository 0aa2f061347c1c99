// The .ico format: a 6-byte header (reserved 0, type 1, count), 16-byte
// directory entries (width, height, colours, reserved, planes, bits per
// pixel, size, offset), then the images. A group icon resource has the
// same header and 14-byte entries that end in a resource id instead of an
// offset.
#include "pe/icon_file.h"

#include <stdio.h>
#include <string.h>

#include "pe/pe_error.h"
#include "pe/pe_headers.h"

namespace {

const uint32_t kHeaderSize = 6;
const uint32_t kFileEntrySize = 16;
const uint32_t kGroupEntrySize = 14;
const uint16_t kTypeIcon = 1;
const uint16_t kTypeCursor = 2;
const uint32_t kMaxSide = 256;
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint32_t kPngHeaderEnd = 24;    // signature, IHDR length and type, width, height
const uint32_t kBitmapHeaderSize = 40;  // BITMAPINFOHEADER

[[noreturn]] void Refuse(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
                         uint32_t d = 0) {
  char text[200];
  snprintf(text, sizeof text, format, a, b, c, d);
  throw PeError(text);
}

uint32_t LoadBE32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

uint32_t Side(uint8_t stored) { return stored == 0 ? 256 : stored; }

// Checks image number (counted from 1) and reads its size from its header.
void ReadImageHeader(IconImage& image, uint32_t number) {
  const std::vector<unsigned char>& b = image.Bytes;
  if (b.size() >= sizeof kPngSignature && memcmp(b.data(), kPngSignature, 8) == 0) {
    if (b.size() < kPngHeaderEnd || memcmp(&b[12], "IHDR", 4) != 0)
      Refuse("image %u is a PNG image without its header", number);
    image.Png = true;
    image.PixelWidth = LoadBE32(&b[16]);
    image.PixelHeight = LoadBE32(&b[20]);
  } else {
    if (b.size() < kBitmapHeaderSize || PeLoad32(&b[0]) < kBitmapHeaderSize)
      Refuse("image %u is neither a PNG image nor a bitmap", number);
    const int32_t width = static_cast<int32_t>(PeLoad32(&b[4]));
    const int32_t height = static_cast<int32_t>(PeLoad32(&b[8]));
    const uint32_t bits = PeLoad16(&b[14]), used = PeLoad32(&b[32]);
    if (width <= 0 || height <= 0 || PeLoad16(&b[12]) != 1 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        used > 256)
      Refuse("image %u is a bitmap with a damaged header", number);
    image.PixelWidth = static_cast<uint32_t>(width);
    image.PixelHeight = static_cast<uint32_t>(height) / 2;  // the colour and the mask
    if (image.PixelWidth > kMaxSide || image.PixelHeight > kMaxSide) {
      Refuse("image %u is %u x %u pixels; an icon image is at most 256 x 256", number,
             image.PixelWidth, image.PixelHeight);
    }
    // Header, colour table, then the colour rows and the mask rows, each
    // row padded to 4 bytes.
    const uint64_t colors = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
    const uint64_t rows = image.PixelHeight;
    const uint64_t need = PeLoad32(&b[0]) + 4 * colors +
                          rows * ((uint64_t(image.PixelWidth) * bits + 31) / 32 * 4) +
                          rows * ((uint64_t(image.PixelWidth) + 31) / 32 * 4);
    if (b.size() < need)
      Refuse("image %u is a bitmap cut short: %u bytes of %u", number,
             static_cast<uint32_t>(b.size()), static_cast<uint32_t>(need));
  }
  if (image.PixelWidth == 0 || image.PixelHeight == 0 || image.PixelWidth > kMaxSide ||
      image.PixelHeight > kMaxSide) {
    Refuse("image %u is %u x %u pixels; an icon image is at most 256 x 256", number,
           image.PixelWidth, image.PixelHeight);
  }
}

}  // namespace

std::vector<IconImage> ReadIconFile(const std::vector<unsigned char>& file) {
  const uint64_t size = file.size();
  if (size < kHeaderSize) Refuse("truncated: %u bytes, too short for an icon header",
                                 static_cast<uint32_t>(size));
  const uint16_t type = PeLoad16(&file[2]), count = PeLoad16(&file[4]);
  if (type == kTypeCursor) Refuse("a cursor, not an icon");
  if (PeLoad16(&file[0]) != 0 || type != kTypeIcon) Refuse("not an icon file");
  if (count == 0) Refuse("holds no images");
  const uint64_t directoryEnd = kHeaderSize + uint64_t(kFileEntrySize) * count;
  if (directoryEnd > size) {
    Refuse("truncated: its directory of %u images needs %u bytes, the file has %u", count,
           static_cast<uint32_t>(directoryEnd), static_cast<uint32_t>(size));
  }
  std::vector<IconImage> images(count);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* entry = &file[kHeaderSize + kFileEntrySize * i];
    IconImage& image = images[i];
    image.Width = entry[0];
    image.Height = entry[1];
    image.ColorCount = entry[2];
    image.Reserved = entry[3];
    image.Planes = PeLoad16(entry + 4);
    image.BitCount = PeLoad16(entry + 6);
    const uint32_t bytes = PeLoad32(entry + 8), offset = PeLoad32(entry + 12);
    if (bytes == 0) Refuse("image %u is empty", i + 1);
    if (offset > size || size - offset < bytes) {
      Refuse("image %u points outside the file (bytes %u to %u of a file of %u)", i + 1, offset,
             static_cast<uint32_t>(uint64_t(offset) + bytes), static_cast<uint32_t>(size));
    }
    image.Bytes.assign(file.begin() + offset, file.begin() + offset + bytes);
    ReadImageHeader(image, i + 1);
  }
  return images;
}

std::vector<unsigned char> GroupIconResource(const std::vector<IconImage>& images,
                                             uint16_t firstId) {
  if (images.size() > 0xFFFFu - firstId + 1u) throw PeError("too many icon images");
  std::vector<unsigned char> out(kHeaderSize + kGroupEntrySize * images.size());
  PeStore16(&out[2], kTypeIcon);
  PeStore16(&out[4], static_cast<uint16_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    unsigned char* entry = &out[kHeaderSize + kGroupEntrySize * i];
    entry[0] = image.Width;
    entry[1] = image.Height;
    entry[2] = image.ColorCount;
    entry[3] = image.Reserved;
    PeStore16(entry + 4, image.Planes);
    PeStore16(entry + 6, image.BitCount);
    PeStore32(entry + 8, static_cast<uint32_t>(image.Bytes.size()));
    PeStore16(entry + 12, static_cast<uint16_t>(firstId + i));
  }
  return out;
}

bool ReadGroupIcon(const std::vector<unsigned char>& resource, std::vector<GroupIconEntry>& out) {
  out.clear();
  if (resource.size() < kHeaderSize || PeLoad16(&resource[2]) != kTypeIcon) return false;
  const uint32_t count = PeLoad16(&resource[4]);
  if (resource.size() < kHeaderSize + uint64_t(kGroupEntrySize) * count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* entry = &resource[kHeaderSize + kGroupEntrySize * i];
    GroupIconEntry e;
    e.Width = Side(entry[0]);
    e.Height = Side(entry[1]);
    e.BitCount = PeLoad16(entry + 6);
    e.Bytes = PeLoad32(entry + 8);
    e.Id = PeLoad16(entry + 12);
    out.push_back(e);
  }
  return true;
}
