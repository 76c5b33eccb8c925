// The sample Korvalinth application: one window that says which version of it runs. The
// version is the one its version resource carries (KORV_APP_VERSION, set by the build), so an
// old sample installation and the updated one can be told apart on screen.
#include <windows.h>

#include <string>

namespace {

const char kClassName[] = "KorvalinthSampleApp";

std::string VersionLine() { return std::string("Korvalinth ") + KORV_APP_VERSION + " is running."; }

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      CreateWindowExA(0, "STATIC", VersionLine().c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 30,
                      300, 20, window, nullptr, GetModuleHandleA(nullptr), nullptr);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassA(&wc)) return 1;
  const std::string title = std::string("Korvalinth ") + KORV_APP_VERSION;
  HWND window = CreateWindowExA(0, kClassName, title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                CW_USEDEFAULT, CW_USEDEFAULT, 336, 120, nullptr, nullptr, instance,
                                nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
