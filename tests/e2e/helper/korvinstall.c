/* korvinstall: small hands for the install cases of the end-to-end tests under Wine.
     korvinstall titled TITLE MS        shows a top-level window titled TITLE for MS milliseconds
     korvinstall closewhen PATH TITLE   waits (up to 60 s) until PATH exists, then posts WM_CLOSE
                                        to the top-level window titled TITLE
     korvinstall close TITLE MS         waits up to MS milliseconds for a top-level window titled
                                        TITLE, then posts WM_CLOSE to it
     korvinstall hold PATH MS           holds PATH open without sharing for MS milliseconds
   Exit code 0 when done, 1 when the file or the window never came. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static LRESULT CALLBACK TitledProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

static int Titled(const char* title, UINT ms) {
  WNDCLASSA wc = {0};
  HWND window;
  MSG msg;
  wc.lpfnWndProc = TitledProc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = "KorvInstallTitled";
  if (!RegisterClassA(&wc)) return 1;
  window = CreateWindowExA(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 600, 500, 300, 100,
                           NULL, NULL, wc.hInstance, NULL);
  if (!window) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  SetTimer(window, 1, ms, NULL);
  printf("titled window up\n");
  fflush(stdout);
  while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

static int CloseWhen(const char* path, const char* title) {
  DWORD start = GetTickCount();
  HWND window;
  while (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start > 60000) return 1;
    Sleep(1);
  }
  window = FindWindowA(NULL, title);
  if (!window) return 1;
  PostMessageA(window, WM_CLOSE, 0, 0);
  printf("closed %s when %s appeared\n", title, path);
  return 0;
}

static int CloseWithin(const char* title, DWORD ms) {
  DWORD start = GetTickCount();
  HWND window;
  while (!(window = FindWindowA(NULL, title))) {
    if (GetTickCount() - start > ms) return 1;
    Sleep(20);
  }
  PostMessageA(window, WM_CLOSE, 0, 0);
  printf("closed %s\n", title);
  return 0;
}

/* Holds the file open for reading without sharing it with anyone for `ms` milliseconds, as
   another program can; prints "held" once it is open. */
static int Hold(const char* path, DWORD ms) {
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  printf("held %s\n", path);
  fflush(stdout);
  Sleep(ms);
  CloseHandle(file);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "titled") == 0) return Titled(argv[2], (UINT)atoi(argv[3]));
  if (argc == 4 && strcmp(argv[1], "closewhen") == 0) return CloseWhen(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "close") == 0) return CloseWithin(argv[2], (DWORD)atoi(argv[3]));
  if (argc == 4 && strcmp(argv[1], "hold") == 0) return Hold(argv[2], (DWORD)atoi(argv[3]));
  fprintf(stderr, "usage: korvinstall titled TITLE MS | closewhen PATH TITLE | close TITLE MS | hold PATH MS\n");
  return 2;
}
