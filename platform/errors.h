// The input/output error raised for a failed file operation, with the operating system's error
// code and its text: one class for the engine, the forms layer and the install sequence.
// Implementations of SystemErrorText: win32/errors.cpp, posix/errors.cpp.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The system's text for an error code, without a trailing line break ("" when it has none).
// On POSIX the codes are those of platform/file.h (10000 + errno for the unmapped ones).
std::string SystemErrorText(unsigned long errorCode);

class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(unsigned long errorCode)
      : std::runtime_error(Text(errorCode)), errorCode_(errorCode) {}
  unsigned long ErrorCode() const { return errorCode_; }

 private:
  static std::string Text(unsigned long errorCode) {
    std::string text = SystemErrorText(errorCode);
    return text.empty() ? "I/O error " + std::to_string(errorCode) : text;
  }
  unsigned long errorCode_;
};

}  // namespace platform
