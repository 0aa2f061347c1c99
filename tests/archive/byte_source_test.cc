// ByteSource on its own: every range outside the file is refused before
// anything is read, windows read ahead so that small reads in file order cost
// one read per buffer, large reads and reads aside go straight to the caller,
// and a read that fails is reported once and never leaves stale bytes behind.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/byte_source.h"
#include "archive/stream_cursor.h"
#include "support/kv_exception.h"
#include "support/kv_string.h"

namespace {

// A file whose byte i is (i * 7) & 0xFF, read through a window of 16 bytes;
// it records every read it is asked for and fails them on demand.
class RecordingSource : public ByteSource {
 public:
  struct Call {
    uint32_t Offset, Length;
    bool IntoWindow;  // into the source's own buffer, not the caller's
  };
  static const uint32_t kCapacity = 16;

  explicit RecordingSource(uint32_t size) : ByteSource(size, kCapacity) {}

  std::vector<Call> Calls;
  bool Failing = false;
  int Reports = 0;
  void* Caller = nullptr;  // the caller's buffer of the read under test

  static unsigned char At(uint32_t i) { return static_cast<unsigned char>(i * 7); }

 protected:
  bool ReadAt(uint32_t offset, void* out, uint32_t n) override {
    Calls.push_back({offset, n, out != Caller});
    if (Failing) return false;
    for (uint32_t i = 0; i < n; ++i) static_cast<unsigned char*>(out)[i] = At(offset + i);
    return true;
  }
  void Unreadable() override { ++Reports; }
};

bool HoldsFile(const unsigned char* p, uint32_t offset, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != RecordingSource::At(offset + i)) return false;
  return true;
}

TEST(ByteSource, RangesOutsideTheFileAreRefusedWithoutARead) {
  const struct {
    const char* Label;
    uint32_t Offset, Length;
  } cases[] = {
      {"nothing", 0, 0},
      {"at the end", 100, 1},
      {"one byte past the end", 99, 2},
      {"past the end", 200, 1},
      {"offset + length wrapping", 0xFFFFFFFFu, 2},
      {"larger than the window", 0, RecordingSource::kCapacity + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    RecordingSource source(100);
    EXPECT_EQ(nullptr, source.Window(c.Offset, c.Length));
    EXPECT_TRUE(source.Calls.empty());
    EXPECT_EQ(0, source.Reports);  // not a failed read: the caller refuses the file
  }
  // Read takes any length inside the file, but nothing outside it.
  RecordingSource source(100);
  unsigned char out[200];
  EXPECT_FALSE(source.Read(99, out, 2));
  EXPECT_FALSE(source.Read(0xFFFFFFF0u, out, 0x20));
  EXPECT_FALSE(source.Read(101, out, 0));
  EXPECT_TRUE(source.Calls.empty());
  EXPECT_TRUE(source.Read(100, out, 0));  // nothing, at the end
  EXPECT_TRUE(source.Read(0, out, 100));
  EXPECT_TRUE(HoldsFile(out, 0, 100));
}

TEST(ByteSource, WindowsReadAheadAndServeWhatTheyHold) {
  RecordingSource source(40);
  const struct {
    uint32_t Offset, Length;
    int ReadFrom;  // the read it costs: its offset, or -1 for none
    uint32_t ReadLength;
  } steps[] = {
      {10, 4, 0, 16},   // from the multiple of 16 below
      {12, 4, -1, 0},   // held
      {14, 4, 14, 16},  // does not fit [0, 16): from its own offset
      {20, 4, -1, 0},   // held in [14, 30)
      {36, 4, 32, 8},   // near the end: up to the end only
      {9, 1, 0, 16},    // before what is held
  };
  size_t calls = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("window at " + std::to_string(step.Offset));
    const unsigned char* p = source.Window(step.Offset, step.Length);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(HoldsFile(p, step.Offset, step.Length));
    if (step.ReadFrom < 0) {
      EXPECT_EQ(calls, source.Calls.size());
      continue;
    }
    ASSERT_EQ(++calls, source.Calls.size());
    EXPECT_EQ(uint32_t(step.ReadFrom), source.Calls.back().Offset);
    EXPECT_EQ(step.ReadLength, source.Calls.back().Length);
  }
}

TEST(ByteSource, LargeReadsGoStraightToTheCaller) {
  RecordingSource source(100);
  std::vector<unsigned char> out(64);
  source.Caller = out.data();
  // Half the window or less: through the window, which then serves the next.
  ASSERT_TRUE(source.Read(0, out.data(), 8));
  ASSERT_TRUE(source.Read(8, out.data() + 8, 8));
  EXPECT_TRUE(HoldsFile(out.data(), 0, 16));
  ASSERT_EQ(1u, source.Calls.size());
  EXPECT_TRUE(source.Calls[0].IntoWindow);
  // More than half the window: one read into the caller's buffer.
  ASSERT_TRUE(source.Read(20, out.data(), 40));
  EXPECT_TRUE(HoldsFile(out.data(), 20, 40));
  ASSERT_EQ(2u, source.Calls.size());
  EXPECT_FALSE(source.Calls[1].IntoWindow);
  EXPECT_EQ(20u, source.Calls[1].Offset);
  EXPECT_EQ(40u, source.Calls[1].Length);
  // A large read the window already holds costs nothing.
  ASSERT_NE(nullptr, source.Window(60, 16));
  ASSERT_TRUE(source.Read(60, out.data(), 16));
  EXPECT_TRUE(HoldsFile(out.data(), 60, 16));
  EXPECT_EQ(3u, source.Calls.size());
  // Reads aside, however small, go to the caller and keep the window for
  // the other stream of reads (the table beside the contents).
  ASSERT_TRUE(source.ReadAside(80, out.data(), 4));
  EXPECT_TRUE(HoldsFile(out.data(), 80, 4));
  ASSERT_EQ(4u, source.Calls.size());
  EXPECT_FALSE(source.Calls[3].IntoWindow);
  ASSERT_TRUE(source.ReadAside(62, out.data(), 4));  // held: no read
  ASSERT_NE(nullptr, source.Window(64, 8));          // still held: no read
  EXPECT_EQ(4u, source.Calls.size());
  EXPECT_FALSE(source.ReadAside(99, out.data(), 2));  // outside the file
}

TEST(ByteSource, AFailedReadIsReportedAndLeavesNothingBehind) {
  RecordingSource source(100);
  ASSERT_NE(nullptr, source.Window(0, 4));
  source.Failing = true;
  unsigned char out[64];
  EXPECT_EQ(nullptr, source.Window(50, 4));
  EXPECT_EQ(1, source.Reports);
  EXPECT_FALSE(source.Read(10, out, 40));  // straight into the caller's buffer
  EXPECT_EQ(2, source.Reports);
  EXPECT_FALSE(source.ReadAside(10, out, 4));
  EXPECT_EQ(3, source.Reports);
  // What the window held before the failure is not served any more: the
  // failed read may have overwritten it.
  EXPECT_EQ(nullptr, source.Window(0, 4));
  EXPECT_EQ(4, source.Reports);
  source.Failing = false;
  const unsigned char* p = source.Window(0, 4);
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(HoldsFile(p, 0, 4));
}

// The cursor refuses the stream when its source cannot read, and leaves no
// byte of a destination unset.
TEST(ByteSource, ACursorOverAFailingSourceRefusesTheStream) {
  RecordingSource source(100);
  source.Failing = true;
  StreamCursor cursor(source, 10, 90);
  EXPECT_THROW(cursor.ReadWord(), KV_Exception);
  unsigned char out[12];
  memset(out, 0xEE, sizeof out);
  const KV_String key("key");
  try {
    cursor.ReadStreamBytes(out, sizeof out, &key);
    ADD_FAILURE() << "a failed read was decrypted";
  } catch (const KV_Exception& e) {
    EXPECT_STREQ(kIntegrityMessage, e.MessageText());
  }
  EXPECT_EQ(std::vector<unsigned char>(sizeof out, 0),
            std::vector<unsigned char>(out, out + sizeof out));
  EXPECT_EQ(80u, cursor.Remaining());
}

}  // namespace
