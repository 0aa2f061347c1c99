// .ico files: a table of good and malformed files made here (bitmaps and
// PNG images of the sizes an icon holds), and the group icon resource.
#include "pe/icon_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/pe_error.h"
#include "tests/pe/pe_test_support.h"

namespace {

// A bitmap image as an icon holds it: BITMAPINFOHEADER (height doubled for
// the mask), the colour table, the colour rows and the mask rows.
Bytes Bitmap(uint32_t side, uint16_t bits) {
  Bytes b(40, 0);
  Put32(b, 0, 40);
  Put32(b, 4, side);
  Put32(b, 8, 2 * side);
  Put16(b, 12, 1);
  Put16(b, 14, bits);
  const size_t colors = bits <= 8 ? size_t(1) << bits : 0;
  const size_t row = (side * bits + 31) / 32 * 4, mask = (side + 31) / 32 * 4;
  b.resize(40 + 4 * colors + side * row + side * mask, 0x5A);
  return b;
}

// The start of a PNG file: signature and header chunk (enough for Windows
// to tell its size; the rest of the file is opaque to us).
Bytes Png(uint32_t width, uint32_t height) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
  b.insert(b.end(), {8, 6, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF});
  b.resize(b.size() + 300, 0x11);
  return b;
}

struct Image {
  uint8_t Width, Height;
  uint16_t Bits;
  Bytes Data;
};

// The first n bytes of b.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// An .ico file of images, laid out as icon writers do.
Bytes Ico(const std::vector<Image>& images) {
  Bytes b(6 + 16 * images.size(), 0);
  Put16(b, 2, 1);
  Put16(b, 4, static_cast<uint32_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const size_t entry = 6 + 16 * i;
    b[entry] = images[i].Width;
    b[entry + 1] = images[i].Height;
    Put16(b, entry + 4, 1);
    Put16(b, entry + 6, images[i].Bits);
    Put32(b, entry + 8, static_cast<uint32_t>(images[i].Data.size()));
    Put32(b, entry + 12, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), images[i].Data.begin(), images[i].Data.end());
  }
  return b;
}

TEST(IconFileTest, GoodFilesGiveEveryImage) {
  struct Case {
    const char* Label;
    std::vector<Image> Images;
  } cases[] = {
      {"one 32 px bitmap", {{32, 32, 4, Bitmap(32, 4)}}},
      {"many sizes, bitmaps and a PNG image",
       {{16, 16, 32, Bitmap(16, 32)}, {24, 24, 8, Bitmap(24, 8)}, {32, 32, 1, Bitmap(32, 1)},
        {48, 48, 24, Bitmap(48, 24)}, {64, 64, 32, Bitmap(64, 32)},
        {128, 128, 32, Bitmap(128, 32)}, {0, 0, 32, Png(256, 256)}}},
      {"one PNG-compressed 256 px image", {{0, 0, 32, Png(256, 256)}}},
      {"a 256 px bitmap", {{0, 0, 32, Bitmap(256, 32)}}},
      {"PNG images of small sizes", {{16, 16, 32, Png(16, 16)}, {48, 48, 32, Png(48, 48)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::vector<IconImage> images = ReadIconFile(Ico(c.Images));
    ASSERT_EQ(images.size(), c.Images.size());
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].Bytes, c.Images[i].Data);
      EXPECT_EQ(images[i].Width, c.Images[i].Width);
      EXPECT_EQ(images[i].BitCount, c.Images[i].Bits);
      const uint32_t side = c.Images[i].Width == 0 ? 256 : c.Images[i].Width;
      EXPECT_EQ(images[i].PixelWidth, side);
      EXPECT_EQ(images[i].PixelHeight, side);
      EXPECT_EQ(images[i].Png, c.Images[i].Data[0] == 0x89);
    }
    // The group resource lists them with consecutive ids.
    std::vector<GroupIconEntry> group;
    ASSERT_TRUE(ReadGroupIcon(GroupIconResource(images, 7), group));
    ASSERT_EQ(group.size(), images.size());
    for (size_t i = 0; i < group.size(); ++i) {
      EXPECT_EQ(group[i].Id, 7 + i);
      EXPECT_EQ(group[i].Bytes, images[i].Bytes.size());
      EXPECT_EQ(group[i].Width, images[i].PixelWidth);
      EXPECT_EQ(group[i].BitCount, images[i].BitCount);
    }
  }
}

TEST(IconFileTest, MalformedFilesAreRefusedWithTheirProblem) {
  const Bytes one = Ico({{32, 32, 4, Bitmap(32, 4)}});
  const Bytes two = Ico({{16, 16, 4, Bitmap(16, 4)}, {32, 32, 4, Bitmap(32, 4)}});
  auto with = [](Bytes b, size_t at, uint32_t value, bool word = false) {
    if (word) Put32(b, at, value); else Put16(b, at, value);
    return b;
  };
  const size_t firstImage = 6 + 16;
  struct Case {
    const char* Label;
    Bytes File;
    const char* Problem;
  } cases[] = {
      {"empty file", Bytes(), "truncated: 0 bytes"},
      {"cut in its header", Prefix(one, 5), "truncated: 5 bytes"},
      {"a cursor", with(one, 2, 2), "a cursor, not an icon"},
      {"a bitmap file", Bytes({'B', 'M', 0, 0, 0, 0, 0, 0}), "not an icon file"},
      {"reserved word set", with(one, 0, 1), "not an icon file"},
      {"no images", with(one, 4, 0), "holds no images"},
      {"directory cut short", Prefix(two, 6 + 16 + 8),
       "its directory of 2 images needs 38 bytes, the file has 30"},
      {"image past the end", Prefix(two, two.size() - 1),
       "image 2 points outside the file"},
      {"image offset far outside", with(one, 6 + 12, 0xFFFFFFF0, true),
       "image 1 points outside the file"},
      {"offset and size wrapping around", with(with(one, 6 + 12, 0xFFFFFF00, true), 6 + 8, 0x200, true),
       "image 1 points outside the file"},
      {"empty image", with(one, 6 + 8, 0, true), "image 1 is empty"},
      {"neither PNG nor bitmap", with(one, firstImage, 12), "image 1 is neither"},
      {"PNG without its header", Ico({{0, 0, 32, Prefix(Png(256, 256), 12)}}),
       "image 1 is a PNG image without its header"},
      {"PNG too large", Ico({{0, 0, 32, Png(512, 512)}}), "image 1 is 512 x 512 pixels"},
      {"PNG of no pixels", Ico({{0, 0, 32, Png(0, 16)}}), "image 1 is 0 x 16 pixels"},
      {"bitmap too large", Ico({{0, 0, 32, Bitmap(300, 32)}}), "image 1 is 300 x 300 pixels"},
      {"bitmap of 7 bits", Ico({{32, 32, 7, with(Bitmap(32, 4), 14, 7)}}), "damaged header"},
      {"bitmap of negative height", Ico({{32, 32, 4, with(Bitmap(32, 4), 8, 0xFFFFFFC0, true)}}),
       "damaged header"},
      {"bitmap cut short", Ico({{32, 32, 32, Prefix(Bitmap(32, 32), Bitmap(32, 32).size() - 1)}}),
       "image 1 is a bitmap cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    try {
      ReadIconFile(c.File);
      ADD_FAILURE() << "not refused";
    } catch (const PeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Problem), std::string::npos) << e.what();
    }
  }
}

TEST(IconFileTest, EveryCutFileIsRefusedAndNeverReadPastItsEnd) {
  const Bytes file = Ico({{16, 16, 4, Bitmap(16, 4)}, {0, 0, 32, Png(256, 256)}});
  for (size_t n = 0; n < file.size(); ++n)
    EXPECT_THROW(ReadIconFile(Bytes(file.begin(), file.begin() + n)), PeError) << n;
  EXPECT_EQ(ReadIconFile(file).size(), 2u);
}

TEST(IconFileTest, DamagedGroupResourcesAreNotRead) {
  std::vector<GroupIconEntry> entries;
  const Bytes group = GroupIconResource(ReadIconFile(Ico({{16, 16, 4, Bitmap(16, 4)}})), 1);
  EXPECT_TRUE(ReadGroupIcon(group, entries));
  EXPECT_FALSE(ReadGroupIcon(Bytes(group.begin(), group.end() - 1), entries));
  EXPECT_FALSE(ReadGroupIcon(Bytes(group.begin(), group.begin() + 5), entries));
  Bytes cursor = group;
  Put16(cursor, 2, 2);
  EXPECT_FALSE(ReadGroupIcon(cursor, entries));
  EXPECT_THROW(GroupIconResource(std::vector<IconImage>(2), 0xFFFF), PeError);
}

}  // namespace
