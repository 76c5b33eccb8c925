// Win32 side of platform/messages.h: the thread's message pump, WM_COMMAND progress
// notifications, the asynchronous key state and the tick count.
#include "platform/messages.h"

#include <windows.h>

namespace platform {

uint32_t TickCount() { return GetTickCount(); }

void PumpThreadMessages(WindowHandle dialog) {
  MSG msg;
  bool quit = false;
  int exitCode = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {  // belongs to the caller's message loop: put back below
      quit = true;
      exitCode = int(msg.wParam);
      continue;
    }
    if (dialog && IsDialogMessageW(static_cast<HWND>(dialog), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (quit) PostQuitMessage(exitCode);
}

void SendProgress(WindowHandle window, int16_t command, int16_t* percent) {
  const WPARAM id = WPARAM(uint32_t(int32_t(command)));  // sign-extended to 32 bits
  SendMessageW(static_cast<HWND>(window), WM_COMMAND, id, reinterpret_cast<LPARAM>(percent));
}

bool KeyIsDown(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

}  // namespace platform
