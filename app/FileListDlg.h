// FileListDlg: the pick dialog "Files Found" that lists the found installations.
#pragma once

#include "forms/Controls.h"
#include "forms/Form.h"

class TfrmFileList : public forms::TForm {
 public:
  // Centred over the application's main window, which owns it.
  TfrmFileList();

  forms::TLabel Label1;
  forms::TListBox ListBox1;
  forms::TBitBtn BitBtn1;  // OK kind
  forms::TBitBtn BitBtn2;  // Cancel kind
};

// The pick dialog while it exists.
extern TfrmFileList* frmFileList;
