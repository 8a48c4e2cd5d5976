/*
 * Builds an exception and records the code address that constructed it.
 */
#include "platform/sysutils/Exception.h"

#include <utility>

namespace sysutils {

Exception::Exception(std::string message)
    : Message(std::move(message)), FAddress(__builtin_return_address(0)) {}

}  // namespace sysutils
