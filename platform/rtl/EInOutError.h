// The run-time library's input/output exception.
#pragma once

#include "platform/sysutils/Exception.h"

namespace rtl {

// Raised when a text file (standard output among them) cannot be written.
// ErrorCode is the system's error number (errno).
class EInOutError : public sysutils::Exception {
 public:
  explicit EInOutError(int errorCode);

  int ErrorCode;
};

}  // namespace rtl
