// The pick dialog's layout.
#include "app/FileListDlg.h"

#include "app/VersionDecision.h"

// Starts empty; nothing in this file sets it.
TfrmFileList* frmFileList = nullptr;

namespace {

// Size 322 by 147 with a dialog border, centred on its owner: the main form's window, or no owner
// while there is no main form.
forms::TFormLayout PickDialogLayout() {
  forms::TForm* main = forms::Application.MainForm();
  return {"TfrmFileList", 322, 147, forms::TBorderStyle::Dialog, forms::TPosition::OwnerCenter,
          main ? main->Handle() : nullptr};
}

}  // namespace

TfrmFileList::TfrmFileList()
    : TForm(PickDialogLayout()),
      Label1(*this, {0, 0, 322, 13}, update::PickPrompt, forms::TAlignment::Left),
      ListBox1(*this, {0, 13, 322, 97}, 13),
      BitBtn1(*this, {164, 119, 75, 25}, forms::TBitBtnKind::Ok),
      BitBtn2(*this, {244, 119, 75, 25}, forms::TBitBtnKind::Cancel) {
  SetCaption(update::PickCaption);
}
