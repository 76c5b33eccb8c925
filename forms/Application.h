// The application object and the screen: the main window, the message loop, processing pending
// messages on demand, the terminate request, the default error box for an exception that escapes
// an event, and the screen-wide mouse cursor.
//
// The terminate request is a flag of the application object and a quit message at once. Every
// pump of this layer that takes the quit message out of the queue sets the flag and puts the
// message back, so that no loop (the engine's, a wait's, a modal dialog's) can swallow it, and a
// modal form shown after the request returns at once as cancelled.
#pragma once

#include <windows.h>

#include <string>

namespace forms {

class TForm;

enum class TCursor { Default, HourGlass };

// The cursor handle of a cursor kind.
HCURSOR CursorHandle(TCursor cursor);

class TApplication {
 public:
  // Sets up common controls and the title (the program's file name without its extension).
  void Initialize();
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  // The first form created becomes the main form; Run shows it.
  void SetMainForm(TForm* form);
  TForm* MainForm() const { return mainForm_; }

  // Whether Run shows the main form (it does unless told otherwise); without it the program
  // runs with its main form hidden.
  void SetShowMainForm(bool show) { showMainForm_ = show; }
  // Shows the main form and runs the message loop until the end is requested.
  void Run();
  // Handles every pending message of the thread, then returns.
  void ProcessMessages();
  // Requests the end of the application: sets the flag and posts the quit message.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // A pump took the quit message out of the queue: note it and put it back.
  void QuitMessageSeen(WPARAM exitCode);
  int ExitCode() const { return exitCode_; }

  // The default error box for the exception being handled (call inside a catch block): an
  // error-icon message box with the exception's message, titled with the application's title.
  void HandleException();
  // Routes keyboard messages to the modal form while one is shown.
  void SetModalWindow(HWND window) { modalWindow_ = window; }
  HWND ModalWindow() const { return modalWindow_; }

 private:
  bool Dispatch(MSG& msg);

  std::string title_;
  TForm* mainForm_ = nullptr;
  bool showMainForm_ = true;
  bool terminated_ = false;
  int exitCode_ = 0;
  HWND modalWindow_ = nullptr;
};

class TScreen {
 public:
  // Sets the cursor every window of the program shows (Default: each its own again).
  void SetCursor(TCursor cursor);
  TCursor Cursor() const { return cursor_; }

 private:
  TCursor cursor_ = TCursor::Default;
};

extern TApplication Application;
extern TScreen Screen;

}  // namespace forms
