/*
 * Converts IPv4 addresses between the Windows Sockets layout and the POSIX one, copying port and
 * address unchanged and setting the family; RoomForAddress checks a caller's buffer before use.
 */
#include "platform/winsock/internal/Addresses.h"

namespace winsock::detail {

::sockaddr_in ToPosix(const sockaddr_in& in) {
  ::sockaddr_in out{};
  out.sin_family = PF_INET;
  out.sin_port = in.sin_port;
  out.sin_addr.s_addr = in.sin_addr.s_addr;
  return out;
}

sockaddr_in FromPosix(const ::sockaddr_in& in) {
  sockaddr_in out;
  out.sin_family = AF_INET;
  out.sin_port = in.sin_port;
  out.sin_addr.s_addr = in.sin_addr.s_addr;
  return out;
}

bool RoomForAddress(const void* name, const int* length) {
  // Both pointers must be present, and the length must be at least sizeof(sockaddr_in); a larger
  // length passes.
  return name != nullptr && length != nullptr && *length >= static_cast<int>(sizeof(sockaddr_in));
}

}  // namespace winsock::detail
