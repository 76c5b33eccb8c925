// The confirmation dialog over the system's message box.
#include "forms/Dialogs.h"

#include <windows.h>

#include "forms/Form.h"
#include "platform/win32/wide.h"

namespace forms {

int MessageDlgConfirm(const std::string& text) {
  // A requested end returns mrCancel without showing, as ShowModal does.
  if (Application.Terminated()) return mrCancel;
  HWND owner = Application.MainForm() ? Application.MainForm()->Handle() : nullptr;
  int answer =
      MessageBoxW(owner, platform::Wide(text).c_str(), L"Confirm", MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES) return mrYes;
  if (answer == IDNO) return mrNo;
  // Any other answer, including 0 from a failed call, maps to mrCancel.
  return mrCancel;
}

}  // namespace forms
