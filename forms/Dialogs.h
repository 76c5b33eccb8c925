// The confirmation message dialog: a modal question with Yes and No. Like every modal form, it
// returns mrCancel at once, without showing, when the end of the application has been requested.
#pragma once

#include <string>

namespace forms {

// Title "Confirm", question icon, buttons "&Yes" and "&No"; returns mrYes, mrNo or mrCancel.
int MessageDlgConfirm(const std::string& text);

}  // namespace forms
