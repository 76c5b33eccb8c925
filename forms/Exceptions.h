// The exception classes the program's form code and its readers raise: a base class carrying a
// message (what the default error box shows), the input/output error with the system's error
// code, and the out-of-memory error.
#pragma once

#include <exception>
#include <string>

#include "platform/errors.h"

namespace forms {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A failed file operation: the system's error code and the system's text for it. The one class
// of the platform layer, which the engine raises too.
using EInOutError = platform::EInOutError;

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

using platform::SystemErrorText;

}  // namespace forms
