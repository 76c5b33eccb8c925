// TForm: window class, placement in pixels, message dispatch and the modal loop.
#include "forms/Form.h"

#include <algorithm>
#include <set>
#include <string>

#include "forms/Controls.h"
#include "forms/Timer.h"
#include "platform/win32/wide.h"

namespace forms {
namespace {

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

void RegisterFormClass(const char* className, WNDPROC procedure) {
  static std::set<std::string> registered;
  // The static set makes registration happen once per class name, so further forms of the same
  // class skip it; the name is recorded even when the registration fails.
  if (!registered.insert(className).second) return;
  const std::wstring name = platform::Wide(className);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = Instance();
  windowClass.hIcon = LoadIconW(Instance(), L"MAINICON");
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // System colour brushes are given as the colour index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name.c_str();
  RegisterClassExW(&windowClass);
}

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // A zero or negative reading falls back to 96, which makes Scale return values unchanged.
  return dpi > 0 ? dpi : 96;
}

HFONT MakeFont(int height, bool bold) {
  // A negative height asks for the character height rather than the cell height.
  return CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

}  // namespace

// dpi_ is set in the initializer list because Scale needs it for the fonts; at 120 dpi Scale(11) =
// MulDiv(11, 120, 96) = 14, since 13.75 rounds.
TForm::TForm(const TFormLayout& layout) : dpi_(SystemDpi()) {
  // Both fonts exist before Place creates the window, and so before any control asks for one.
  font_.Reset(MakeFont(Scale(11), false));
  boldFont_.Reset(MakeFont(Scale(11), true));
  RegisterFormClass(layout.className, &TForm::WindowProc);
  Place(layout);
}

TForm::~TForm() {
  // SetMainForm(nullptr) always clears, so the application never keeps a pointer to a destroyed
  // form.
  if (Application.MainForm() == this) Application.SetMainForm(nullptr);
}

void TForm::Place(const TFormLayout& layout) {
  DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  DWORD exStyle = WS_EX_CONTROLPARENT;
  if (layout.border == TBorderStyle::Dialog) {
    style |= WS_POPUP;
    exStyle |= WS_EX_DLGMODALFRAME;
  }
  int clientWidth = Scale(layout.clientWidth);
  int clientHeight = Scale(layout.clientHeight);
  RECT frame{0, 0, clientWidth, clientHeight};
  // Turns the scaled client size into the outer window size for these styles.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;

  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // The screen is used when OwnerCenter has no owner; for example a 400-pixel window on a
  // 1920-pixel screen gets left = (1920 - 400) / 2 = 760.
  if (layout.position == TPosition::OwnerCenter && layout.owner) GetWindowRect(layout.owner, &area);
  int left = area.left + (area.right - area.left - width) / 2;
  int top = area.top + (area.bottom - area.top - height) / 2;

  // this is handed to WindowProc through the creation data; until Reset stores the handle,
  // Handle() is null and every message goes to DefWindowProc.
  window_.Reset(CreateWindowExW(exStyle, platform::Wide(layout.className).c_str(), L"", style, left,
                                top, width, height,
                                layout.owner, nullptr, Instance(), this));
  // The frame the window manager gives may differ from the computed one: correct it so the
  // client area is exactly the asked size.
  RECT client;
  GetClientRect(Handle(), &client);
  // For example, a 300-pixel client request that came out as 296 gives dw = 4, and the outer width
  // grows by 4.
  int dw = clientWidth - client.right, dh = clientHeight - client.bottom;
  if (dw || dh)
    SetWindowPos(Handle(), nullptr, 0, 0, width + dw, height + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetCaption(const std::string& text) {
  SetWindowTextW(Handle(), platform::Wide(text).c_str());
}

void TForm::Show() {
  ShowWindow(Handle(), SW_SHOW);
  UpdateWindow(Handle());
}

void TForm::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TForm::RemoveTimer(TTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

void TForm::FocusFirstControl() {
  HWND first = GetNextDlgTabItem(Handle(), nullptr, FALSE);
  if (first) SetFocus(first);
}

int TForm::ShowModal() {
  // The result is reset first, so a result left from an earlier showing cannot end the loop at
  // once.
  modalResult_ = mrNone;
  if (Application.Terminated()) return mrCancel;
  HWND owner = GetWindow(Handle(), GW_OWNER);
  // The owner is disabled only when it was enabled, and only then re-enabled, so an owner already
  // disabled by an outer modal form stays disabled.
  bool reenableOwner = owner && IsWindowEnabled(owner);
  HWND outerModal = Application.ModalWindow();
  // The guard is built before the owner is disabled, so the restore runs even if a later step
  // throws; the outer modal window comes back for nested modal forms.
  Finally restore([&] {
    inModal_ = false;
    Application.SetModalWindow(outerModal);
    if (reenableOwner) EnableWindow(owner, TRUE);
    Hide();
  });
  if (reenableOwner) EnableWindow(owner, FALSE);
  Application.SetModalWindow(Handle());
  inModal_ = true;
  Show();
  SetForegroundWindow(Handle());
  FocusFirstControl();

  MSG msg;
  while (modalResult_ == mrNone) {
    // This check catches a Terminate called from a handler during the previous message.
    if (Application.Terminated()) {
      modalResult_ = mrCancel;
      break;
    }
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // The quit message is put back for the outer loop; a -1 error also ends the loop as cancelled.
    if (got == 0) Application.QuitMessageSeen(msg.wParam);
    if (got <= 0) {
      modalResult_ = mrCancel;
      break;
    }
    // IsDialogMessage handles Tab, Enter and Esc for this form before normal dispatch.
    if (!IsDialogMessageW(Handle(), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return modalResult_;
}

bool TForm::FormMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE stores the form pointer; messages that arrive before it find a user data of 0 and
  // go to DefWindowProc.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!form || !form->Handle()) return DefWindowProcW(window, message, wParam, lParam);
  return form->Message(message, wParam, lParam);
}

LRESULT TForm::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  // Exceptions are caught here so that none leaves the system's window callback; the error box is
  // shown and 0 returned.
  try {
    LRESULT result = 0;
    // A form class sees every message first and can override the cases below.
    if (FormMessage(message, wParam, lParam, &result)) return result;
    switch (message) {
      case WM_TIMER:
        OnTimer(wParam);
        return 0;
      case WM_COMMAND:
        if (OnCommand(wParam)) return 0;
        break;
      case DM_GETDEFID:
        // Answers IsDialogMessage's query, so Enter is sent as IDOK.
        return DefaultButtonId();
      case WM_SETCURSOR:
        if (OnSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(lParam))) return TRUE;
        break;
      case WM_CLOSE:
        // Closing never reaches DefWindowProc, so the window is never destroyed while window_
        // still owns it.
        if (inModal_) {
          modalResult_ = mrCancel;
        } else if (Application.MainForm() == this) {
          Application.Terminate();
        } else {
          Hide();
        }
        return 0;
    }
  } catch (...) {
    Application.HandleException();
    return 0;
  }
  return DefWindowProcW(Handle(), message, wParam, lParam);
}

void TForm::OnTimer(UINT_PTR id) {
  // Timer ids come from the same counter as control ids, so they are unique within a form; the
  // first match handles the message.
  for (TTimer* timer : timers_)
    if (timer->Id() == id) {
      timer->Fire();
      return;
    }
}

bool TForm::OnCommand(WPARAM wParam) {
  // Only button clicks are routed; the low word is the control id.
  if (HIWORD(wParam) != BN_CLICKED) return false;
  for (TControl* control : controls_)
    if (control->Id() == LOWORD(wParam)) return control->Clicked();
  return false;
}

LRESULT TForm::DefaultButtonId() const {
  for (TControl* control : controls_)
    if (control->Id() == IDOK) return MAKELRESULT(IDOK, DC_HASDEFID);
  return 0;
}

bool TForm::OnSetCursor(HWND over, UINT hitTest) {
  // Outside the client area the system cursor handling applies.
  if (hitTest != HTCLIENT) return false;
  TCursor cursor = Screen.Cursor();
  // A non-default screen cursor overrides everything; otherwise the control under the mouse, then
  // the form itself, decides.
  if (cursor == TCursor::Default) {
    if (over == Handle()) cursor = cursor_;
    for (TControl* control : controls_)
      if (control->Handle() == over) cursor = control->Cursor();
  }
  // Default everywhere returns false, so DefWindowProc applies the class cursor; TRUE stops
  // further cursor processing.
  if (cursor == TCursor::Default) return false;
  ::SetCursor(CursorHandle(cursor));
  return true;
}

}  // namespace forms
