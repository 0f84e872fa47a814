// Stands in for the programs the shell starts (the main application, the function test): it
// starts, does nothing and ends, so that a start under wine succeeds as on the device.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  return 0;
}
