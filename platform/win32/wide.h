// Text at the Win32 boundary: the program keeps text as UTF-8 and every Win32 call that takes
// or returns a path or a text uses its wide (UTF-16) form. These two convert between them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring Wide(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8(std::wstring_view utf16);

}  // namespace platform
