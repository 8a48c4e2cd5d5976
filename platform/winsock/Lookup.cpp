#include "platform/winsock/internal/PosixSockets.h"

#include <net/if.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winsock/Winsock.h"
#include "platform/winsock/internal/ErrnoMap.h"

namespace winsock {
namespace {

bool Started() { return StartedCount() > 0; }

// The look-ups answer failure with a null entry and the error as last error.
template <class Entry>
Entry* FailWith(int error) {
  detail::Fail(error);
  return nullptr;
}

// Storage behind the pointers that gethostbyname hands out, one per thread.
struct HostStorage {
  std::string name;
  std::vector<std::uint32_t> addresses;
  std::vector<char*> addressPointers;
  char* noAliases[1] = {nullptr};
  hostent entry;
};

struct ServiceStorage {
  std::string name;
  std::string protocol;
  char* noAliases[1] = {nullptr};
  servent entry;
};

// The machine's own name, as gethostname gives it; empty when unknown.
std::string OwnName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The IPv4 interface list; a buffer that came back full may have cut it, so
// it is asked again with room for twice as many.
std::vector<ifreq> InterfaceList(int fd) {
  for (std::size_t room = 32; room <= 4096; room *= 2) {
    std::vector<ifreq> list(room);
    ifconf conf{};
    conf.ifc_len = static_cast<int>(room * sizeof(ifreq));
    conf.ifc_req = list.data();
    if (::ioctl(fd, SIOCGIFCONF, &conf) != 0) return {};
    std::size_t count = static_cast<std::size_t>(conf.ifc_len) / sizeof(ifreq);
    if (count < room) {
      list.resize(count);
      return list;
    }
  }
  return {};
}

// The machine's IPv4 addresses from its interfaces, without asking any name
// server: those of interfaces that are up and not loopback, or 127.0.0.1.
// (The interface ioctls, not getifaddrs: a start pays for every part of the C
// library it touches, and these are the small ones.)
std::vector<std::uint32_t> OwnAddresses() {
  std::vector<std::uint32_t> addresses;
  int fd = ::socket(PF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    for (ifreq& request : InterfaceList(fd)) {
      auto address = reinterpret_cast<const ::sockaddr_in*>(&request.ifr_addr)->sin_addr.s_addr;
      if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) continue;
      if ((request.ifr_flags & IFF_UP) == 0 || (request.ifr_flags & IFF_LOOPBACK) != 0) continue;
      if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
        addresses.push_back(address);
    }
    ::close(fd);
  }
  if (addresses.empty()) addresses.push_back(::htonl(INADDR_LOOPBACK));
  return addresses;
}

// Host names compare without case, ASCII only (strcasecmp would bring in the
// locale's tables).
bool SameHostName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Fills the thread's entry and hands it out.
hostent* HostEntry(const std::string& name, std::vector<std::uint32_t> addresses) {
  thread_local HostStorage storage;
  storage.name = name;
  storage.addresses = std::move(addresses);
  storage.addressPointers.clear();
  for (auto& address : storage.addresses)
    storage.addressPointers.push_back(reinterpret_cast<char*>(&address));
  storage.addressPointers.push_back(nullptr);
  storage.entry =
      hostent{storage.name.data(), storage.noAliases, AF_INET, 4, storage.addressPointers.data()};
  return &storage.entry;
}

}  // namespace

int gethostname(char* name, int nameLength) {
  if (!Started()) return detail::Fail(WSANOTINITIALISED);
  if (name == nullptr || nameLength <= 0) return detail::Fail(WSAEFAULT);
  char full[256] = {};
  if (::gethostname(full, sizeof full - 1) != 0) return detail::FailFromErrno();
  // A name that does not fit with its NUL is refused, never cut.
  std::size_t length = std::strlen(full);
  if (length + 1 > static_cast<std::size_t>(nameLength)) return detail::Fail(WSAEFAULT);
  std::memcpy(name, full, length + 1);
  return 0;
}

hostent* gethostbyname(const char* name) {
  if (!Started()) return FailWith<hostent>(WSANOTINITIALISED);
  if (name == nullptr) return FailWith<hostent>(WSAEFAULT);
  // The own name is answered locally, so that a start never waits on the network.
  if (std::string own = OwnName(); !own.empty() && SameHostName(name, own))
    return HostEntry(own, OwnAddresses());

  addrinfo hints{};
  hints.ai_family = PF_INET;
  hints.ai_socktype = ::SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(name, nullptr, &hints, &found);
  if (rc != 0) return FailWith<hostent>(detail::FromAddrInfoError(rc, errno));
  std::vector<std::uint32_t> addresses;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next)
    addresses.push_back(reinterpret_cast<const ::sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
  std::string canonical = found->ai_canonname ? found->ai_canonname : name;
  ::freeaddrinfo(found);
  return HostEntry(canonical, std::move(addresses));
}

// Written out by hand: the component's start calls it, and printf's code is
// a good part of the C library that a run would touch for it alone.
char* inet_ntoa(in_addr address) {
  thread_local char text[16];
  auto bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
  char* out = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *out++ = '.';
    const unsigned byte = bytes[i];
    if (byte >= 100) *out++ = static_cast<char>('0' + byte / 100);
    if (byte >= 10) *out++ = static_cast<char>('0' + byte / 10 % 10);
    *out++ = static_cast<char>('0' + byte % 10);
  }
  *out = '\0';
  return text;
}

servent* getservbyname(const char* name, const char* protocol) {
  if (!Started()) return FailWith<servent>(WSANOTINITIALISED);
  if (name == nullptr) return FailWith<servent>(WSAEFAULT);
  ::servent found{};
  ::servent* result = nullptr;
  char buffer[1024];
  if (::getservbyname_r(name, protocol, &found, buffer, sizeof buffer, &result) != 0 ||
      result == nullptr)
    return FailWith<servent>(WSANO_DATA);
  thread_local ServiceStorage storage;
  storage.name = found.s_name;
  storage.protocol = found.s_proto;
  storage.entry = servent{storage.name.data(), storage.noAliases,
                          static_cast<std::int16_t>(found.s_port), storage.protocol.data()};
  return &storage.entry;
}

u_short htons(u_short value) { return ::htons(value); }
u_long htonl(u_long value) { return ::htonl(value); }
u_short ntohs(u_short value) { return ::ntohs(value); }
u_long ntohl(u_long value) { return ::ntohl(value); }

}  // namespace winsock
