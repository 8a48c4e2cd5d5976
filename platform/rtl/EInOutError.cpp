/*
 * Builds the input/output exception, with its message formatted from the error number it also
 * keeps.
 */
#include "platform/rtl/EInOutError.h"

#include "platform/rtl/internal/RtlTexts.h"
#include "platform/sysutils/Format.h"

namespace rtl {

EInOutError::EInOutError(int errorCode)
    : sysutils::Exception(sysutils::Format(texts::kInOutErrorFormat, {errorCode})),
      ErrorCode(errorCode) {}

}  // namespace rtl
