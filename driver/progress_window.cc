// ProgressWindow: a byte-counting bar, updated and pumped at a bounded rate.
#include "driver/progress_window.h"

#include <commctrl.h>

#include "driver/resource.h"

namespace {

enum : uint32_t {
  kRange = 1000,      // the bar's positions
  kStep = kRange / 100,
  kIntervalMs = 100,
};

INT_PTR CALLBACK ProgressDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Everything waiting for the window: paints, moves, keys (the dialog
// handles its own), so the system never takes it for hung.
void PumpMessages(HWND window) {
  MSG message;
  while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

ProgressWindow::ProgressWindow()
    : window_(NULL), bar_(NULL), total_(0), done_(0), shown_(0), shownAt_(0) {}

ProgressWindow::~ProgressWindow() { Close(); }

void ProgressWindow::Open(HINSTANCE instance, uint64_t total) {
  total_ = total;
  // A Unicode window, so that its caption (a title given to pack) shows
  // in any script.
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PROGRESS), NULL,
                               ProgressDialogProc, 0);
  if (!window_) return;
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  bar_ = GetDlgItem(window_, IDC_PROGRESS);
  SendMessageW(bar_, PBM_SETRANGE, 0, MAKELPARAM(0, kRange));
  Show(0);
}

uint32_t ProgressWindow::Position() const {
  if (total_ == 0 || done_ >= total_) return kRange;
  // Both counts scaled down to 22 bits, so the product fits 32 bits and no
  // 64-bit division is needed.
  int shift = 0;
  while ((total_ >> shift) >= (1u << 22)) ++shift;
  uint32_t total = static_cast<uint32_t>(total_ >> shift);
  uint32_t done = static_cast<uint32_t>(done_ >> shift);
  return done * kRange / total;
}

void ProgressWindow::Show(uint32_t position) {
  if (position != shown_ || position == 0) SendMessageW(bar_, PBM_SETPOS, position, 0);
  shown_ = position;
  shownAt_ = GetTickCount();
  PumpMessages(window_);
}

void ProgressWindow::Advance(uint64_t units) {
  done_ += units;
  if (!window_) return;
  uint32_t position = Position();
  if (position < shown_ + kStep && GetTickCount() - shownAt_ < kIntervalMs) return;
  Show(position);
}

void ProgressWindow::Close() {
  if (!window_) return;
  Show(Position());
  UpdateWindow(bar_);
  DestroyWindow(window_);
  window_ = NULL;
  bar_ = NULL;
}
