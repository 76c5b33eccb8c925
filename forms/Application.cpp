// The application object: message loop, pumping on demand, terminate request, error box; and
// the screen-wide cursor.
#include "forms/Application.h"

#include <commctrl.h>

#include "platform/win32/wide.h"

#include "forms/Form.h"

namespace forms {

TApplication Application;
TScreen Screen;

// HourGlass selects one system cursor by its numeric id; every other kind gets the arrow id that
// the form window class also uses.
HCURSOR CursorHandle(TCursor cursor) {
  return LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor == TCursor::HourGlass ? 32514 : 32512));
}

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that fills all MAX_PATH characters may be truncated, so that case yields an empty name,
  // as does a failed call returning 0.
  std::string name = platform::Utf8(std::wstring_view(path, length < MAX_PATH ? length : 0));
  size_t slash = name.find_last_of("\\/");
  // The folder is cut before the extension so that a dot in a folder name is never taken for one:
  // C:\Tools\my.app.exe becomes my.app.
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  title_ = name;
}

void TApplication::SetMainForm(TForm* form) {
  // Only the first form is kept; passing nullptr clears it, which lets the next form created
  // become main.
  if (!mainForm_ || !form) mainForm_ = form;
}

bool TApplication::Dispatch(MSG& msg) {
  // False tells ProcessMessages to stop, because the quit message has just been put back into the
  // queue and would be read again at once.
  if (msg.message == WM_QUIT) {
    QuitMessageSeen(msg.wParam);
    return false;
  }
  if (modalWindow_ && IsDialogMessageW(modalWindow_, &msg)) return true;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

void TApplication::Run() {
  if (mainForm_ && showMainForm_) mainForm_->Show();
  MSG msg;
  while (!terminated_) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    // A zero return is the quit message; this outermost loop keeps it and records its exit code
    // instead of reposting it.
    if (got == 0) {
      terminated_ = true;
      exitCode_ = static_cast<int>(msg.wParam);
      break;
    }
    Dispatch(msg);
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (!Dispatch(msg)) break;
}

void TApplication::Terminate() {
  terminated_ = true;
  PostQuitMessage(0);
}

void TApplication::QuitMessageSeen(WPARAM exitCode) {
  terminated_ = true;
  exitCode_ = static_cast<int>(exitCode);
  PostQuitMessage(static_cast<int>(exitCode));
}

void TApplication::HandleException() {
  std::string message;
  try {
    // Rethrowing the exception being handled lets one function pick its message; without an active
    // exception the rethrow ends the program.
    throw;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown exception";
  }
  HWND owner = mainForm_ ? mainForm_->Handle() : nullptr;
  MessageBoxW(owner, platform::Wide(message).c_str(), platform::Wide(title_).c_str(),
              MB_OK | MB_ICONERROR);
}

void TScreen::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  ::SetCursor(CursorHandle(cursor));
}

}  // namespace forms
