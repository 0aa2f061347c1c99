// ProgressWindow on the stub's own progress template: the bar follows the
// units counted, the window's messages are pumped when the bar moves, and
// without Open nothing touches any window or message.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "driver/progress_window.h"
#include "driver/resource.h"

namespace {

const char kTitle[] = "Quillmar Self-extracting EXE";
const UINT kProbe = WM_APP + 7;

HWND Bar() {
  HWND window = FindWindowA(NULL, kTitle);
  return window ? GetDlgItem(window, IDC_PROGRESS) : NULL;
}

int Position() { return static_cast<int>(SendMessageA(Bar(), PBM_GETPOS, 0, 0)); }

// A message for this thread; true when it was still waiting (and takes it).
void PostProbe() { ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kProbe, 0, 0)); }
bool ProbeWaiting() {
  MSG message;
  return PeekMessageA(&message, NULL, kProbe, kProbe, PM_REMOVE) != 0;
}

class ProgressWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitCommonControls(); }
  void TearDown() override { ASSERT_EQ(NULL, FindWindowA(NULL, kTitle)) << "window left open"; }
};

TEST_F(ProgressWindowTest, BarFollowsTheUnitsAndMovesAtAHundredth) {
  ProgressWindow progress;
  // A total beyond 32 bits must not wrap.
  const uint64_t total = 3ull << 32;
  progress.Open(GetModuleHandleA(NULL), total);
  ASSERT_NE(static_cast<HWND>(NULL), Bar());
  EXPECT_EQ(0, Position());
  struct Step {
    uint64_t Units;
    int Position;  // out of 1000
  } steps[] = {{total / 4, 250}, {total / 2, 750}, {total / 4, 1000}};
  for (const Step& step : steps) {
    progress.Advance(step.Units);
    EXPECT_EQ(step.Position, Position());
  }
  progress.Close();
}

TEST_F(ProgressWindowTest, AMoveOfTheBarPumpsWaitingMessages) {
  ProgressWindow progress;
  progress.Open(GetModuleHandleA(NULL), 100);
  PostProbe();
  progress.Advance(50);
  EXPECT_FALSE(ProbeWaiting()) << "the probe was not taken from the queue";
  // Past the total and on to Close: the bar stays full.
  progress.Advance(80);
  EXPECT_EQ(1000, Position());
  progress.Close();
}

TEST_F(ProgressWindowTest, WithoutOpenNoWindowAndNoPumping) {
  ProgressWindow progress;
  PostProbe();
  progress.Advance(1);
  progress.Advance(1000000);
  progress.Close();
  EXPECT_TRUE(ProbeWaiting()) << "a window-less count took the thread's messages";
}

}  // namespace
