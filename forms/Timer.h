// TTimer: a timer of a form that calls a handler (usually a member of the form) every Interval
// milliseconds while enabled. It starts disabled.
#pragma once

#include <windows.h>

#include <functional>

namespace forms {

class TForm;

class TTimer {
 public:
  TTimer(TForm& owner, UINT interval, std::function<void()> onTimer);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  UINT_PTR Id() const { return id_; }
  // Called by the form for this timer's WM_TIMER.
  void Fire();

 private:
  TForm& owner_;
  UINT interval_;
  std::function<void()> onTimer_;
  UINT_PTR id_;
  bool enabled_ = false;
};

}  // namespace forms
