// TForm: a top-level window built in pixels (96 dpi values scaled by the system DPI), with the
// form font, the button-face background and the program's main icon. It owns its window and
// dispatches the messages its parts need: timer events, button commands, cursors, closing and
// the modal loop. An exception escaping a handler goes to the application's default error box.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "forms/Application.h"
#include "forms/Handles.h"

namespace forms {

class TControl;
class TTimer;

enum TModalResult { mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrYes = IDYES, mrNo = IDNO };

enum class TBorderStyle {
  Single,  // fixed single border, caption with the system menu and close button only
  Dialog,  // dialog frame, not resizable, no minimise or maximise
};
enum class TPosition { DesktopCenter, OwnerCenter };

struct TFormLayout {
  const char* className;  // the window class, named after the form class
  int clientWidth;        // pixels at 96 dpi
  int clientHeight;
  TBorderStyle border;
  TPosition position;
  HWND owner;  // owner window (the dialog stays above it); nullptr for none
};

class TForm {
 public:
  explicit TForm(const TFormLayout& layout);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  HWND Handle() const { return window_.Get(); }
  void SetCaption(const std::string& text);
  void Show();
  void Hide() { ShowWindow(Handle(), SW_HIDE); }

  // Shows the form modally and returns its modal result; mrCancel at once when the end of the
  // application has been requested, before or while it shows.
  int ShowModal();
  void SetModalResult(int result) { modalResult_ = result; }
  int ModalResult() const { return modalResult_; }

  // The mouse cursor over the form's own client area.
  void SetCursor(TCursor cursor) { cursor_ = cursor; }

  // Pixels at 96 dpi in the system DPI.
  int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }
  HFONT Font(bool bold) const { return static_cast<HFONT>((bold ? boldFont_ : font_).Get()); }

  // Parts register themselves with their form.
  void AddControl(TControl* control) { controls_.push_back(control); }
  void RemoveControl(TControl* control);
  void AddTimer(TTimer* timer) { timers_.push_back(timer); }
  void RemoveTimer(TTimer* timer);
  UINT NextControlId() { return nextId_++; }

 protected:
  // Messages a form class handles itself; return true when handled (result in *result).
  virtual bool FormMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);
  bool OnCommand(WPARAM wParam);
  bool OnSetCursor(HWND over, UINT hitTest);
  LRESULT DefaultButtonId() const;
  void Place(const TFormLayout& layout);
  void FocusFirstControl();

  WindowOwner window_;
  GdiHandle font_;
  GdiHandle boldFont_;
  int dpi_ = 96;
  TCursor cursor_ = TCursor::Default;
  int modalResult_ = mrNone;
  bool inModal_ = false;
  UINT nextId_ = 100;
  std::vector<TControl*> controls_;
  std::vector<TTimer*> timers_;
};

}  // namespace forms
