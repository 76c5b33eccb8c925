// Maps a Windows-style path onto a POSIX one (see platform/file.h): backslashes become slashes
// and a drive prefix "X:" is dropped. Used by the POSIX file and folder functions only.
#pragma once

#include <string>

namespace platform {
namespace posix {

inline std::string NativePath(const char* path) {
  std::string out;
  if (!path) return out;
  const char c0 = path[0];
  if (((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z')) && path[1] == ':') path += 2;
  out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace posix
}  // namespace platform
