/*
 * Maps an error number to its text: zero gives an empty string, each code in the table its own
 * text, and any other number the formatted unknown-error text.
 */
#include "socket/ErrorMessage.h"

#include <string_view>

#include "error_texts.h"
#include "platform/sysutils/Format.h"
#include "socket/SocketTexts.h"

namespace RezUrav {

std::string ErrorText(std::int32_t number) {
  if (number == 0) return {};
  switch (number) {
#define REZURAV_ERROR_CASE(code, name, text) \
  case code:                                 \
    return std::string(text);
    // Each table entry expands to one case label, so a code listed twice stops the build.
    VARDEX_ERROR_TEXTS(REZURAV_ERROR_CASE)
#undef REZURAV_ERROR_CASE
    default:
      return sysutils::Format(texts::kUnknownErrorFormat, {number});
  }
}

}  // namespace RezUrav
