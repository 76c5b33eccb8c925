// POSIX side of platform/messages.h: no windows and no keys, so pumping and notifying do nothing;
// the tick count comes from the monotonic clock.
#include "platform/messages.h"

#include <time.h>

namespace platform {

uint32_t TickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void PumpThreadMessages(WindowHandle) {}

void SendProgress(WindowHandle, int16_t, int16_t*) {}

bool KeyIsDown(int) { return false; }

}  // namespace platform
