/* Imports comctl32 the ordinary way; beside a planted comctl32.dll it loads
   the planted one, which shows that the planting test can see a load. */
#include <windows.h>
#include <commctrl.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
  (void)instance; (void)previous; (void)command; (void)show;
  InitCommonControls();
  return 0;
}
