// Win32 side of platform/errors.h: the system's message text for an error code.
#include <windows.h>

#include "platform/errors.h"
#include "platform/win32/wide.h"

namespace platform {

std::string SystemErrorText(unsigned long errorCode) {
  wchar_t buffer[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, errorCode, 0, buffer, 512, nullptr);
  std::string text = Utf8(std::wstring_view(buffer, length));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace platform
