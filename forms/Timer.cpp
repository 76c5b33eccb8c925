// TTimer over SetTimer on its form's window; the form routes WM_TIMER back here.
#include "forms/Timer.h"

#include "forms/Form.h"

namespace forms {

TTimer::TTimer(TForm& owner, UINT interval, std::function<void()> onTimer)
    : owner_(owner), interval_(interval), onTimer_(std::move(onTimer)), id_(owner.NextControlId()) {
  owner.AddTimer(this);
}

TTimer::~TTimer() {
  SetEnabled(false);
  owner_.RemoveTimer(this);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled)
    SetTimer(owner_.Handle(), id_, interval_, nullptr);
  else
    KillTimer(owner_.Handle(), id_);
}

void TTimer::Fire() {
  if (enabled_ && onTimer_) onTimer_();
}

}  // namespace forms
