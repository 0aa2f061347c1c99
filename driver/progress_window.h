// ProgressWindow: the window that shows how far extraction has come.
#ifndef QLM_DRIVER_PROGRESS_WINDOW_H
#define QLM_DRIVER_PROGRESS_WINDOW_H

#include <windows.h>

#include <stdint.h>

// Counts units of work (bytes written) towards a total. The window is
// touched only when the bar moves by a hundredth of its length or a tenth
// of a second has passed since it was last touched; its messages are
// pumped at that moment, so a long extraction never leaves it unresponsive.
// Without Open there is no window, and Advance and Close only count.
class ProgressWindow {
 public:
  ProgressWindow();
  ~ProgressWindow();  // Close

  // Creates, shows and paints the window (template IDD_PROGRESS) with its
  // bar at 0 of total units. A window that cannot be created is simply
  // absent: extraction does not depend on it.
  void Open(HINSTANCE instance, uint64_t total);
  void Advance(uint64_t units);
  // Shows the bar where the count stands (full after every unit), then
  // destroys the window.
  void Close();

 private:
  ProgressWindow(const ProgressWindow&);
  ProgressWindow& operator=(const ProgressWindow&);

  uint32_t Position() const;
  void Show(uint32_t position);

  HWND window_;
  HWND bar_;
  uint64_t total_;
  uint64_t done_;
  uint32_t shown_;  // position on the bar
  DWORD shownAt_;   // GetTickCount when it was set
};

#endif
