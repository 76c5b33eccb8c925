// UTF-8 <-> UTF-16 conversion for the Win32 calls (see wide.h).
#include "platform/win32/wide.h"

#include <windows.h>

namespace platform {

// Converts in two passes: the first call, with no buffer, returns the number of UTF-16 units
// needed, and the second fills a string of exactly that size.
std::wstring Wide(std::string_view utf8) {
  // Empty input returns early, because the API treats a zero-length input as an error.
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring text(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length);
  return text;
}

// Uses the same two-pass scheme in the other direction, where the first call's byte count sizes
// the UTF-8 string.
std::string Utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string text(size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), text.data(), length, nullptr,
                      nullptr);
  return text;
}

}  // namespace platform
