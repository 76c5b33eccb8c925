/* A stand-in for the installed application: a real Win32 program that does nothing. Its
   version resource (one .rc file per shape) is what the tests vary. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  return 0;
}
