// One updater at a time: a named mutex held for the whole run. "Global\" puts the name in the
// namespace all sessions share, so an updater started by a distribution tool (a service session)
// and one started by a user at the desktop also see each other.
#pragma once

#include "forms/Handles.h"

class SingleInstance {
 public:
  // Takes the name; Owned() is false when another updater holds it (or it cannot be had).
  SingleInstance();
  bool Owned() const { return owned_; }

 private:
  forms::KernelHandle mutex_;
  bool owned_ = false;
};
