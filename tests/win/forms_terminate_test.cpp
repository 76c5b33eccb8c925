// The end of the application requested while modal forms run or before they show: a modal
// loop that takes the quit message out sets the request and puts the message back; a modal form
// shown after the request returns mrCancel at once without showing. A program of its own, as the
// request stays once made.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Timer.h"

using namespace forms;

namespace {

bool TakeQuitMessage(WPARAM* code) {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
  *code = msg.wParam;
  return true;
}

class ButtonForm : public TForm {
 public:
  ButtonForm()
      : TForm({"TButtonForm", 322, 147, TBorderStyle::Dialog, TPosition::DesktopCenter, nullptr}),
        ok(*this, {164, 119, 75, 25}, TBitBtnKind::Ok),
        act(*this, 100, [this] {
          act.SetEnabled(false);
          action();
        }) {}
  int ShowModalThen(std::function<void()> then) {
    action = std::move(then);
    act.SetEnabled(true);
    return ShowModal();
  }
  TBitBtn ok;
  TTimer act;
  std::function<void()> action;
};

TEST(TerminateRequest, QuitSeenByModalLoopCancelsItAndStays) {
  ButtonForm form;
  EXPECT_EQ(form.ShowModalThen([] { PostQuitMessage(0); }), mrCancel);
  EXPECT_TRUE(Application.Terminated());
  WPARAM code = 99;
  EXPECT_TRUE(TakeQuitMessage(&code));  // still there for the main loop
}

TEST(TerminateRequest, ModalFormShownAfterwardsReturnsCancelAtOnce) {
  Application.Terminate();
  ButtonForm form;
  bool shown = false;
  EXPECT_EQ(form.ShowModalThen([&] { shown = true; }), mrCancel);
  EXPECT_FALSE(shown);
  EXPECT_FALSE(IsWindowVisible(form.Handle()));
  WPARAM code;
  EXPECT_TRUE(TakeQuitMessage(&code));
}

}  // namespace
