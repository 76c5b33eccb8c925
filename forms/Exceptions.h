// The exception classes the program's form code and its readers raise: a base class carrying a
// message (what the default error box shows), the input/output error with the system's error
// code, and the out-of-memory error.
#pragma once

#include <exception>
#include <string>

namespace forms {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A failed file operation: the system's error code and the system's text for it.
class EInOutError : public Exception {
 public:
  explicit EInOutError(unsigned long errorCode);
  unsigned long ErrorCode() const { return errorCode_; }

 private:
  unsigned long errorCode_;
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// The system's text for an error code, without the trailing line break ("" when it has none).
std::string SystemErrorText(unsigned long errorCode);

}  // namespace forms
