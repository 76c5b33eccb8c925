// The single-instance mutex (see SingleInstance.h).
#include "app/SingleInstance.h"

#include <windows.h>

namespace {

constexpr wchar_t MutexName[] = L"Global\\KorvalinthUpdate.SingleInstance";

}  // namespace

// A mutex another updater made under another account refuses us (access denied): that updater
// runs all the same, so this one is the second. Any other failure to make the mutex does not
// keep the update from running.
SingleInstance::SingleInstance() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName);
  const DWORD error = GetLastError();
  mutex_.Reset(mutex);
  owned_ = mutex ? error != ERROR_ALREADY_EXISTS : error != ERROR_ACCESS_DENIED;
}
