// POSIX side of platform/errors.h: the C library's text for the errno behind an error code.
#include <string.h>

#include "platform/errors.h"
#include "platform/file.h"

namespace platform {

std::string SystemErrorText(unsigned long errorCode) {
  switch (errorCode) {
    case PathNotFound: return "The system cannot find the path specified.";
    case AccessDenied: return "Access is denied.";
    case FileAlreadyExists: return "The file exists.";
    default: break;
  }
  if (errorCode <= 10000) return std::string();
  return strerror(int(errorCode - 10000));
}

}  // namespace platform
