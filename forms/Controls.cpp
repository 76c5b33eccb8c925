// The parts of a form as child windows of common-control classes.
#include "forms/Controls.h"

#include <commctrl.h>

#include <vector>

#include "platform/win32/wide.h"

namespace forms {

// An id of 0 takes the form's next counter value, which starts at 100; buttons pass IDOK or
// IDCANCEL instead, so that the dialog keys reach them.
TControl::TControl(TForm& owner, const char* windowClass, DWORD style, DWORD exStyle,
                   const TRect& rect, UINT id, bool bold)
    : owner_(owner), id_(id ? id : owner.NextControlId()) {
  // Each of the rectangle's four values is scaled from 96 dpi: at 144 dpi a width of 80 becomes
  // 120.
  window_ = CreateWindowExW(exStyle, platform::Wide(windowClass).c_str(), L"",
                            WS_CHILD | WS_VISIBLE | style,
                            owner.Scale(rect.left), owner.Scale(rect.top), owner.Scale(rect.width),
                            owner.Scale(rect.height), owner.Handle(),
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id_)),
                            GetModuleHandleW(nullptr), nullptr);
  // The font stays owned by the form; FALSE skips the redraw because the control has not been
  // shown yet.
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(owner.Font(bold)), FALSE);
  // Registering lets the form route button commands and cursor queries here; the destructor
  // removes the pointer again, so the form never keeps a stale pointer.
  owner.AddControl(this);
}

TControl::~TControl() { owner_.RemoveControl(this); }

void TControl::SetText(const std::string& text) {
  SetWindowTextW(window_, platform::Wide(text).c_str());
}

std::string TControl::Text() const {
  int length = GetWindowTextLengthW(window_);
  std::vector<wchar_t> text(length + 1);
  // The buffer has room for the terminating null; a zero or negative count from the call gives an
  // empty string.
  int got = GetWindowTextW(window_, text.data(), length + 1);
  return platform::Utf8(std::wstring_view(text.data(), got > 0 ? got : 0));
}

TLabel::TLabel(TForm& owner, const TRect& rect, const std::string& text, TAlignment alignment,
               bool bold)
    : TControl(owner, "STATIC", alignment == TAlignment::Center ? SS_CENTER : SS_LEFT, 0, rect, 0,
               bold) {
  SetText(text);
}

TProgressBar::TProgressBar(TForm& owner, const TRect& rect, int min, int max)
    : TControl(owner, "msctls_progress32", 0, 0, rect), max_(max) {
  // The range goes in wParam and lParam, and the bar starts at min; max_ keeps the upper bound so
  // that Max needs no query.
  SendMessageW(Handle(), PBM_SETRANGE32, min, max);
  SendMessageW(Handle(), PBM_SETPOS, min, 0);
}

int TProgressBar::Position() const {
  return static_cast<int>(SendMessageW(Handle(), PBM_GETPOS, 0, 0));
}

void TProgressBar::SetPosition(int position) { SendMessageW(Handle(), PBM_SETPOS, position, 0); }

TListBox::TListBox(TForm& owner, const TRect& rect, int itemHeight)
    : TControl(owner, "LISTBOX", WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
               WS_EX_CLIENTEDGE, rect) {
  SendMessageW(Handle(), LB_SETITEMHEIGHT, 0, owner.Scale(itemHeight));
}

void TListBox::Add(const std::string& text) {
  const std::wstring wide = platform::Wide(text);
  // The wide copy lives until the synchronous send returns; without LBS_SORT the row is appended
  // at the end.
  SendMessageW(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

int TListBox::Count() const { return static_cast<int>(SendMessageW(Handle(), LB_GETCOUNT, 0, 0)); }

std::string TListBox::Item(int index) const {
  LRESULT length = SendMessageW(Handle(), LB_GETTEXTLEN, index, 0);
  // An index out of range returns LB_ERR, which gives an empty string.
  if (length == LB_ERR) return std::string();
  std::vector<wchar_t> text(length + 1);
  SendMessageW(Handle(), LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return platform::Utf8(std::wstring_view(text.data(), size_t(length)));
}

int TListBox::ItemIndex() const {
  LRESULT index = SendMessageW(Handle(), LB_GETCURSEL, 0, 0);
  // LB_ERR, returned when nothing is selected, becomes -1.
  return index == LB_ERR ? -1 : static_cast<int>(index);
}

void TListBox::SetItemIndex(int index) { SendMessageW(Handle(), LB_SETCURSEL, index, 0); }

TBitBtn::TBitBtn(TForm& owner, const TRect& rect, TBitBtnKind kind)
    : TControl(owner, "BUTTON", WS_TABSTOP | (kind == TBitBtnKind::Ok ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
               0, rect, kind == TBitBtnKind::Ok ? IDOK : IDCANCEL),
      kind_(kind) {
  SetText(kind == TBitBtnKind::Ok ? "OK" : "Cancel");
}

bool TBitBtn::Clicked() {
  // Setting the result ends ShowModal's loop at its next check; returning true makes the form
  // answer the command with 0.
  owner_.SetModalResult(kind_ == TBitBtnKind::Ok ? mrOk : mrCancel);
  return true;
}

}  // namespace forms
