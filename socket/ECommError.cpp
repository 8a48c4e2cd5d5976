/*
 * Builds ECommError, whose message puts a fixed lead before the text; ErrorText keeps the text
 * bare.
 */
#include "socket/ECommError.h"

#include "platform/sysutils/Format.h"
#include "socket/SocketTexts.h"

namespace RezUrav {

ECommError::ECommError(const std::string& Text)
    : sysutils::Exception(sysutils::Format(texts::kErrorLeadFormat, {Text})), FErrorText(Text) {}

}  // namespace RezUrav
