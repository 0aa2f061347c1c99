// The images of a .ico file, and the group icon resource (RT_GROUP_ICON)
// that lists the icon resources (RT_ICON) holding them.
#ifndef QLM_PE_ICON_FILE_H
#define QLM_PE_ICON_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

// One image: its directory entry and its bytes (a bitmap's header, colour
// table and masks, or a whole PNG file).
struct IconImage {
  uint8_t Width = 0;   // as the directory stores them: 0 stands for 256
  uint8_t Height = 0;
  uint8_t ColorCount = 0;
  uint8_t Reserved = 0;
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  bool Png = false;
  uint32_t PixelWidth = 0;  // from the image itself
  uint32_t PixelHeight = 0;
  std::vector<unsigned char> Bytes;
};

// Reads every image of a .ico file, in the file's order. Throws PeError
// with the problem (the caller names the file): too short for its header,
// not an icon (a cursor, or another reserved word or type), no images, a
// directory cut short, an image that is empty or lies outside the file,
// one that is neither a PNG image nor a bitmap, a bitmap cut short, or an
// image larger than 256 x 256.
std::vector<IconImage> ReadIconFile(const std::vector<unsigned char>& file);

// The group icon resource of images whose icon resources have the ids
// firstId, firstId + 1, ... Throws PeError when the ids would pass 65535.
std::vector<unsigned char> GroupIconResource(const std::vector<IconImage>& images,
                                             uint16_t firstId);

// One entry of a group icon resource.
struct GroupIconEntry {
  uint32_t Width = 0;  // 1 to 256
  uint32_t Height = 0;
  uint16_t BitCount = 0;
  uint32_t Bytes = 0;
  uint16_t Id = 0;  // of the icon resource
};

// The entries of a group icon resource; false when it is not one or is cut
// short.
bool ReadGroupIcon(const std::vector<unsigned char>& resource, std::vector<GroupIconEntry>& out);

#endif
