// String table blocks: ids to blocks, blocks written and read back, damage.
#include "pe/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/pe_error.h"
#include "tests/pe/pe_test_support.h"

namespace {

TEST(StringTableTest, IdsBlocksAndRoundTrip) {
  EXPECT_EQ(StringBlockId(0), 1u);
  EXPECT_EQ(StringBlockId(15), 1u);
  EXPECT_EQ(StringBlockId(16), 2u);
  EXPECT_EQ(StringBlockIndex(17), 1u);
  std::vector<std::u16string> strings(kStringsPerBlock);
  strings[1] = u"Quillmar Setup";
  strings[2] = u"\u30a2\u30d7\u30ea \U0001F4E6";
  strings[15] = std::u16string(300, u'z');
  const Bytes block = BuildStringBlock(strings);
  EXPECT_EQ(block.size(), 2 * 16 + 2 * (14 + 6 + 300));
  std::vector<std::u16string> read;
  ASSERT_TRUE(ReadStringBlock(block, read));
  EXPECT_EQ(read, strings);
  // Fewer strings fill the block with empty ones.
  ASSERT_TRUE(ReadStringBlock(BuildStringBlock({u"a"}), read));
  EXPECT_EQ(read[0], u"a");
  EXPECT_EQ(read[15], u"");
  for (size_t n = 0; n < block.size(); ++n)
    EXPECT_FALSE(ReadStringBlock(Bytes(block.begin(), block.begin() + n), read)) << n;
  strings[3] = std::u16string(70000, u'x');
  EXPECT_THROW(BuildStringBlock(strings), PeError);
}

}  // namespace
