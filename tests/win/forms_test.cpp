// The forms layer under Wine: the terminate request and quit message, timers calling their
// handlers, the default error box for an exception escaping an event, modal forms and their
// buttons, the screen-wide cursor and pixel layout. The end of the application requested through
// the application object itself is tested in forms_terminate_test.cpp: it stays for the rest of
// the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Exceptions.h"
#include "forms/Form.h"
#include "forms/Timer.h"

using namespace forms;

namespace {

// Passed by TestForm's default constructor, so a test form has a 200×100 single-border window
// centred on the desktop.
constexpr TFormLayout kLayout{"TTestForm", 200, 100, TBorderStyle::Single, TPosition::DesktopCenter,
                              nullptr};

class TestForm : public TForm {
 public:
  explicit TestForm(const TFormLayout& layout = kLayout) : TForm(layout) {}
};

// Pumps the thread's messages until done() or the time is up; false on time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
  // The wait is measured with unsigned subtraction, so it stays correct when GetTickCount wraps
  // around.
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    // Sleeps up to 10 ms or until input arrives, so the loop does not spin while it waits for
    // done().
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return true;
}

// Removes only a WM_QUIT message, leaving other queued messages in place, and hands back its exit
// code.
bool TakeQuitMessage(WPARAM* code) {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
  *code = msg.wParam;
  return true;
}

// A dialog with the OK and Cancel buttons of the pick dialog.
class ButtonForm : public TForm {
 public:
  ButtonForm()
      : TForm({"TButtonForm", 322, 147, TBorderStyle::Dialog, TPosition::DesktopCenter, nullptr}),
        list(*this, {0, 13, 322, 97}, 13),
        ok(*this, {164, 119, 75, 25}, TBitBtnKind::Ok),
        cancel(*this, {244, 119, 75, 25}, TBitBtnKind::Cancel),
        act(*this, 100, [this] {
          // Disables the timer before running the action, so the action runs once for each
          // ShowModalThen call.
          act.SetEnabled(false);
          action();
        }) {}
  // Runs `then` once the modal loop runs, and returns the modal result.
  int ShowModalThen(std::function<void()> then) {
    action = std::move(then);
    act.SetEnabled(true);
    return ShowModal();
  }
  TListBox list;
  TBitBtn ok;
  TBitBtn cancel;
  TTimer act;
  std::function<void()> action;
};

TEST(Application, TitleIsProgramNameWithoutExtension) {
  Application.Initialize();
  // The title comes from the test executable's name, win_forms_test, without its extension.
  EXPECT_EQ(Application.Title(), "win_forms_test");
}

TEST(Application, PumpPutsQuitMessageBackAndNotesIt) {
  TApplication app;
  PostQuitMessage(7);
  // ProcessMessages takes the posted WM_QUIT out, records the terminate request and exit code 7,
  // and posts the message again.
  app.ProcessMessages();
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(app.ExitCode(), 7);
  WPARAM code = 0;
  ASSERT_TRUE(TakeQuitMessage(&code));
  EXPECT_EQ(code, 7u);
}

TEST(Application, TerminateIsFlagAndQuitMessage) {
  TApplication app;
  EXPECT_FALSE(app.Terminated());
  // Terminate both sets the flag and posts WM_QUIT with exit code 0.
  app.Terminate();
  EXPECT_TRUE(app.Terminated());
  WPARAM code = 99;
  ASSERT_TRUE(TakeQuitMessage(&code));
  EXPECT_EQ(code, 0u);
}

TEST(Timer, CallsHandlerWhileEnabledOnly) {
  TestForm form;
  int ticks = 0;
  TTimer timer(form, 20, [&] {
    if (++ticks == 3) timer.SetEnabled(false);
  });
  // This timer is never enabled, so its handler must not run.
  TTimer idle(form, 20, [] { ADD_FAILURE() << "disabled timer fired"; });
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks == 3; }));
  // Pumps for 200 ms with a condition that is never true, so any further ticks get a chance to
  // arrive; the time-out is expected here.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(ticks, 3);
}

// Watches for the error box on another thread, reads it and presses its OK button.
struct ErrorBoxWatcher {
  std::atomic<bool> done{false};
  std::string title, text;
  bool errorIcon = false;
  std::thread thread;
  explicit ErrorBoxWatcher(DWORD ownerThread) {
    // Polls every 10 ms for at most 500 tries, about five seconds, so the destructor's join never
    // waits longer than that.
    thread = std::thread([this, ownerThread] {
      for (int i = 0; i < 500 && !done; ++i) {
        HWND box = nullptr;
        EnumThreadWindows(
            ownerThread,
            [](HWND w, LPARAM p) -> BOOL {
              char cls[32];
              GetClassNameA(w, cls, sizeof cls);
              // Skips every window that is not a visible window of the system dialog class used by
              // the error box; returning FALSE on a match stops the enumeration.
              if (std::string(cls) != "#32770" || !IsWindowVisible(w)) return TRUE;
              *reinterpret_cast<HWND*>(p) = w;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&box));
        if (box) {
          char buffer[256];
          GetWindowTextA(box, buffer, sizeof buffer);
          title = buffer;
          GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
          text = buffer;
          HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(box, 0x440, STM_GETICON, 0, 0));
          // LoadIconA with a null instance returns the shared system icon, so comparing handles
          // shows whether the box has the error icon.
          errorIcon = icon && icon == LoadIconA(nullptr, IDI_HAND);
          // The message is posted rather than sent, so this thread does not block on the UI
          // thread's modal loop.
          PostMessageA(box, WM_COMMAND, IDOK, 0);
          // Set last: the atomic store comes after the writes to title, text and errorIcon, so a
          // reader that sees done also sees those values.
          done = true;
        }
        Sleep(10);
      }
    });
  }
  ~ErrorBoxWatcher() { thread.join(); }
};

TEST(Application, ExceptionEscapingAnEventShowsTheErrorBoxOnce) {
  TestForm form;
  Application.SetMainForm(&form);
  int runs = 0;
  TTimer start(form, 20, [&] {
    // The timer is disabled before the throw, so a second box could only come from the error
    // handling, and runs stays at 1.
    start.SetEnabled(false);
    ++runs;
    throw Exception("Cannot create file C:\\x\\Setup.dat.");
  });
  ErrorBoxWatcher watcher(GetCurrentThreadId());
  start.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return watcher.done.load(); }));
  // Extra pumping gives a second box or a second run time to show up.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(watcher.title, Application.Title());
  EXPECT_EQ(watcher.text, "Cannot create file C:\\x\\Setup.dat.");
  EXPECT_TRUE(watcher.errorIcon);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(IsWindow(form.Handle()));  // the window stays, idle
  EXPECT_FALSE(Application.Terminated());
  // Clears the main form again, so later tests see none.
  Application.SetMainForm(nullptr);
}

TEST(Layout, ClientAreaAndPartsInExactPixels) {
  ButtonForm form;
  RECT client;
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, 322);
  EXPECT_EQ(client.bottom, 147);
  RECT r;
  GetWindowRect(form.ok.Handle(), &r);
  // The window rectangle is in screen coordinates; mapping its two corner points into the form's
  // client area makes them comparable with the layout.
  MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 164);
  EXPECT_EQ(r.top, 119);
  EXPECT_EQ(r.right - r.left, 75);
  EXPECT_EQ(r.bottom - r.top, 25);
  // Matches the item height of 13 passed to the list's constructor.
  EXPECT_EQ(SendMessageA(form.list.Handle(), LB_GETITEMHEIGHT, 0, 0), 13);
}

struct ModalRow {
  const char* name;
  std::function<void(ButtonForm&)> act;
  int result;
};

class ModalForm : public testing::TestWithParam<ModalRow> {};

TEST_P(ModalForm, EndsWithResult) {
  ButtonForm form;
  form.list.Add("C:\\A\\");
  // Gives the list one selected item before the form is shown.
  form.list.SetItemIndex(0);
  EXPECT_EQ(form.ShowModalThen([&] { GetParam().act(form); }), GetParam().result);
  EXPECT_FALSE(IsWindowVisible(form.Handle()));
  // None of these ways of closing the form requests the end of the application.
  EXPECT_FALSE(Application.Terminated());
}

void Key(HWND target, WPARAM key) {
  PostMessageA(target, WM_KEYDOWN, key, 1);
  // The lParam values give a repeat count of 1; on key-up, the top bits mark the key as previously
  // down and now released.
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ModalForm,
    testing::Values(
        ModalRow{"OkButton", [](ButtonForm& f) { PostMessageA(f.ok.Handle(), BM_CLICK, 0, 0); }, mrOk},
        ModalRow{"CancelButton", [](ButtonForm& f) { PostMessageA(f.cancel.Handle(), BM_CLICK, 0, 0); }, mrCancel},
        ModalRow{"EnterIsOk", [](ButtonForm& f) { Key(f.list.Handle(), VK_RETURN); }, mrOk},
        ModalRow{"EscapeIsCancel", [](ButtonForm& f) { Key(f.list.Handle(), VK_ESCAPE); }, mrCancel},
        ModalRow{"CloseBoxIsCancel", [](ButtonForm& f) { PostMessageA(f.Handle(), WM_CLOSE, 0, 0); }, mrCancel}),
    [](const testing::TestParamInfo<ModalRow>& info) { return std::string(info.param.name); });

TEST(Cursor, ScreenCursorOverridesEveryPart) {
  TestForm form;
  TProgressBar bar(form, {12, 24, 100, 24}, 0, 10);
  // WM_SETCURSOR carries the hit-test code in the low word and the triggering mouse message in the
  // high word.
  LPARAM client = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  auto setCursor = [&](HWND over) {
    // Returns TRUE when the handler has set a cursor itself.
    return SendMessageA(form.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(over), client);
  };

  bar.SetCursor(TCursor::HourGlass);
  // Clearing the cursor first means GetCursor afterwards shows only what the handler set.
  SetCursor(nullptr);
  EXPECT_TRUE(setCursor(bar.Handle()));  // the bar's own hourglass
  EXPECT_EQ(GetCursor(), wait);
  // FALSE means the form left the cursor to default handling.
  EXPECT_FALSE(setCursor(form.Handle()));  // the form keeps the class arrow

  bar.SetCursor(TCursor::Default);
  // With the screen cursor set, the form and the bar both answer with the hourglass, even though
  // the bar's own cursor is Default.
  Screen.SetCursor(TCursor::HourGlass);
  SetCursor(nullptr);
  EXPECT_TRUE(setCursor(form.Handle()));
  EXPECT_EQ(GetCursor(), wait);
  SetCursor(nullptr);
  EXPECT_TRUE(setCursor(bar.Handle()));
  EXPECT_EQ(GetCursor(), wait);
  Screen.SetCursor(TCursor::Default);
  // Once the screen cursor is Default again, the bar no longer sets a cursor.
  EXPECT_FALSE(setCursor(bar.Handle()));
}

}  // namespace
