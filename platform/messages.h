// Window messages and time for the engine: pumping the thread's queue while long work runs,
// progress notifications to a window, the abort key and the tick count. On POSIX there are no
// windows: pumping does nothing, no notification is sent and no key is down.
// Implementations: win32/messages.cpp, posix/messages.cpp.
#pragma once

#include <cstdint>

namespace platform {

using WindowHandle = void*;  // an HWND on Windows

// Milliseconds since the system started (wraps after 49 days).
uint32_t TickCount();
// Handles every pending message of the thread; messages for `dialog` go through its dialog
// handling first. A quit message taken from the queue is put back.
void PumpThreadMessages(WindowHandle dialog);
// Sends WM_COMMAND(command, address of *percent) to `window` and returns when it was handled.
void SendProgress(WindowHandle window, int16_t command, int16_t* percent);
// The key with this virtual-key code is down right now.
bool KeyIsDown(int virtualKey);

}  // namespace platform
