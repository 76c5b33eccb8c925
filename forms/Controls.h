// The parts of a form: label, progress bar, list box and the OK/Cancel buttons with glyph. Each
// is a child window of its form, created at a pixel rectangle (96 dpi values, scaled), destroyed
// with the form.
#pragma once

#include <windows.h>

#include <string>

#include "forms/Form.h"

namespace forms {

struct TRect {
  int left, top, width, height;  // pixels at 96 dpi, in the parent's client area
};

class TControl {
 public:
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  HWND Handle() const { return window_; }
  UINT Id() const { return id_; }
  void SetText(const std::string& text);
  std::string Text() const;
  void SetCursor(TCursor cursor) { cursor_ = cursor; }
  TCursor Cursor() const { return cursor_; }
  // The command of a button of this control (BN_CLICKED); true when handled.
  virtual bool Clicked() { return false; }

 protected:
  TControl(TForm& owner, const char* windowClass, DWORD style, DWORD exStyle, const TRect& rect,
           UINT id = 0, bool bold = false);
  TForm& owner_;

 private:
  HWND window_;
  UINT id_;
  TCursor cursor_ = TCursor::Default;
};

enum class TAlignment { Left, Center };

class TLabel : public TControl {
 public:
  TLabel(TForm& owner, const TRect& rect, const std::string& text, TAlignment alignment,
         bool bold = false);
};

class TProgressBar : public TControl {
 public:
  TProgressBar(TForm& owner, const TRect& rect, int min, int max);
  int Position() const;
  void SetPosition(int position);
  int Max() const { return max_; }

 private:
  int max_;
};

class TListBox : public TControl {
 public:
  // Single selection, not sorted, rows itemHeight pixels high, first in tab order of its form
  // when created first.
  TListBox(TForm& owner, const TRect& rect, int itemHeight);
  void Add(const std::string& text);
  int Count() const;
  std::string Item(int index) const;
  int ItemIndex() const;  // -1 without a selection
  void SetItemIndex(int index);
};

enum class TBitBtnKind { Ok, Cancel };

// The OK kind is the default button (Enter) and closes its form with mrOk; the Cancel kind is
// the cancel button (Esc) and closes it with mrCancel.
class TBitBtn : public TControl {
 public:
  TBitBtn(TForm& owner, const TRect& rect, TBitBtnKind kind);
  bool Clicked() override;

 private:
  TBitBtnKind kind_;
  GdiHandle glyph_;
};

}  // namespace forms
