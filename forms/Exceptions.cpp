// The system texts behind EInOutError.
#include "forms/Exceptions.h"

#include <windows.h>

namespace forms {

std::string SystemErrorText(unsigned long errorCode) {
  char buffer[512];
  // Language 0 lets the system choose; a failure returns a length of 0, which leaves the text
  // empty.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, errorCode, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  // System texts end in a line break, which is trimmed along with trailing spaces.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

static std::string InOutMessage(unsigned long errorCode) {
  std::string text = SystemErrorText(errorCode);
  // Without a system text the code is shown in a fallback message: 12345 gives "I/O error 12345".
  return text.empty() ? "I/O error " + std::to_string(errorCode) : text;
}

EInOutError::EInOutError(unsigned long errorCode)
    : Exception(InOutMessage(errorCode)), errorCode_(errorCode) {}

}  // namespace forms
