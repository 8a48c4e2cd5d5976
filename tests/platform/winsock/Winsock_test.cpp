/*
 * Tests the Windows Sockets layer in namespace winsock as it runs over POSIX: counting of
 * start-ups, calls made before start-up, host name and host lookup, reading and writing dotted
 * addresses, service lookup, the mapping of errno and getaddrinfo codes, cancelling a blocking
 * call, and which thread may use the socket table. The Started fixture wraps a test in WSAStartup
 * and WSACleanup. Tests without the fixture balance their own start-ups, because the test of calls
 * before start-up asserts that the start count is zero. Tests that change process-wide state (the
 * host name, the mounts or the table's owner) do so in a child process, either through fork or as
 * death tests.
 */
#include "platform/winsock/Winsock.h"

#include <errno.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/winsock/internal/PosixSockets.h"

#include "platform/winsock/internal/ErrnoMap.h"

namespace {

namespace ws = winsock;

// Windows Sockets started for the test's lifetime.
class Started : public ::testing::Test {
 protected:
  // SetUp asserts that start-up succeeded, so a test body never runs uninitialised. TearDown's
  // cleanup balances that start-up, so StartedCount goes back to where it was between tests.
  void SetUp() override { ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0); }
  void TearDown() override { ws::WSACleanup(); }
  ws::WSADATA data;
};

TEST(WinsockStartup, OffersVersionOnePointOneAndCountsCleanups) {
  ws::WSADATA data;
  // The count is compared against its value before the test, not against a fixed number, so the
  // test holds whatever count it starts from.
  int before = ws::StartedCount();
  ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(ws::StartedCount(), before + 1);
  // Unlike WSACleanup, WSAStartup returns its error code directly rather than SOCKET_ERROR.
  EXPECT_EQ(ws::WSAStartup(0x0001, &data), ws::WSAVERNOTSUPPORTED);
  EXPECT_EQ(ws::WSAStartup(0x0101, nullptr), ws::WSAEFAULT);
  // The two refused start-ups above must not raise the count, because a single cleanup has to
  // bring it back to before.
  EXPECT_EQ(ws::WSACleanup(), 0);
  EXPECT_EQ(ws::StartedCount(), before);
}

TEST(WinsockStartup, CallsBeforeStartupFailWithNotInitialised) {
  // Every test that ran before this one must have cleaned up each start-up it made, or this
  // assertion fails.
  ASSERT_EQ(ws::StartedCount(), 0);
  // Cleanup without a start-up reports failure through SOCKET_ERROR plus the per-call last error.
  EXPECT_EQ(ws::WSACleanup(), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
  char name[50];
  EXPECT_EQ(ws::gethostname(name, sizeof name), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
  // Lookup functions signal failure with nullptr instead of SOCKET_ERROR.
  EXPECT_EQ(ws::gethostbyname("localhost"), nullptr);
}

TEST_F(Started, GethostnameGivesTheSystemNameOrRefusesASmallBuffer) {
  char expected[256] = {};
  // One byte is held back and the array is zero-filled, so the reference name ends in NUL even if
  // it is truncated.
  ASSERT_EQ(::gethostname(expected, sizeof expected - 1), 0);
  char name[50];
  ASSERT_EQ(ws::gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, expected);

  // For example, a 9-character host name gives exact = 10. A buffer of 10 takes the name and its
  // NUL, while a buffer of 9 is refused.
  int exact = static_cast<int>(std::string(expected).size()) + 1;
  EXPECT_EQ(ws::gethostname(name, exact), 0) << "name and NUL fit exactly";
  EXPECT_EQ(ws::gethostname(name, exact - 1), ws::SOCKET_ERROR) << "no room for the NUL";
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
}

TEST_F(Started, GethostbynameResolvesNamesAndDottedAddresses) {
  ws::hostent* host = ws::gethostbyname("localhost");
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->h_length, 4);
  ws::in_addr first;
  // h_length of 4 means each list entry is an IPv4 address in network order, read here as one
  // u_long so that inet_ntoa can format it.
  first.s_addr = *reinterpret_cast<ws::u_long*>(host->h_addr_list[0]);
  EXPECT_STREQ(ws::inet_ntoa(first), "127.0.0.1");

  host = ws::gethostbyname("127.1.2.3");
  ASSERT_NE(host, nullptr);
  first.s_addr = *reinterpret_cast<ws::u_long*>(host->h_addr_list[0]);
  EXPECT_STREQ(ws::inet_ntoa(first), "127.1.2.3");
}

TEST_F(Started, GethostbynameOfANameThatCannotResolveFailsWithHostNotFound) {
  // A label over 63 characters cannot be asked of any name server.
  std::string name(70, 'a');
  EXPECT_EQ(ws::gethostbyname(name.c_str()), nullptr);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAHOST_NOT_FOUND);
}

// In namespaces of its own, the child gives the machine a name that no file
// knows and a name server that never answers; 0 when the own name still
// resolves at once, 77 when such namespaces cannot be had here.
int ResolveOwnNameBesideASilentNameServer() {
  // New UTS and mount namespaces confine the host name and the bind mount below to this child.
  // Without the privilege for this, the test is skipped.
  if (::unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0) return 77;
  // Making the whole mount tree private keeps the later bind mount over resolv.conf from
  // propagating out of the child's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
  // The process id makes the name unique, so no hosts entry can match it.
  std::string name = "vardex-unknown-" + std::to_string(::getpid());
  if (::sethostname(name.data(), name.size()) != 0) return 77;
  // A UDP socket bound to loopback port 53 receives the resolver's queries and never answers them,
  // so any real DNS lookup stalls until the timeout.
  int silent = ::socket(PF_INET, SOCK_DGRAM, 0);
  ::sockaddr_in at{};
  at.sin_family = PF_INET;
  at.sin_port = ::htons(53);
  at.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  // If the socket call failed, silent is -1 and bind fails as well, which also leads to the skip
  // code.
  if (::bind(silent, reinterpret_cast<::sockaddr*>(&at), sizeof at) != 0) return 77;
  char resolvConf[] = "/tmp/vardex-resolv-XXXXXX";
  int fd = ::mkstemp(resolvConf);
  // This configuration sends the resolver only to the silent socket, with a single 3-second
  // attempt, so a network lookup would take about 3 seconds, well past the 1-second limit below.
  std::string conf = "nameserver 127.0.0.1\noptions timeout:3 attempts:1\n";
  if (fd < 0 || ::write(fd, conf.data(), conf.size()) != static_cast<ssize_t>(conf.size()))
    return 77;
  ::close(fd);
  // The name is unlinked right after the bind mount, and the mount keeps its contents visible at
  // /etc/resolv.conf.
  int mounted = ::mount(resolvConf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr);
  ::unlink(resolvConf);
  if (mounted != 0) return 77;

  ws::WSADATA data;
  // From here on, each failure returns a distinct code from 1 to 4, which the parent's message
  // spells out.
  if (ws::WSAStartup(0x0101, &data) != 0) return 1;
  auto start = std::chrono::steady_clock::now();
  ws::hostent* host = ws::gethostbyname(name.c_str());
  auto took = std::chrono::steady_clock::now() - start;
  if (host == nullptr || host->h_addr_list[0] == nullptr) return 2;
  // Taking over a second means the lookup waited on the silent name server instead of answering
  // from the local interfaces.
  if (took > std::chrono::milliseconds(1000)) return 3;
  // h_name must be the queried name itself.
  if (name != host->h_name) return 4;
  return 0;
}

TEST(WinsockOwnName, TheOwnNameResolvesFromTheInterfacesWithoutANameServer) {
  // The namespace and host-name changes last for the rest of the process's life, so they are made
  // in a forked child. _exit hands back the result as the exit status without running gtest's or
  // atexit teardown in the child.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(ResolveOwnNameBesideASilentNameServer());
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal fails here rather than having some status misread.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no namespaces of our own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 startup, 2 no address, 3 waited on the network, 4 name";
}

TEST_F(Started, TheOwnNameGivesLoopbackOnlyWhenThereIsNoOtherInterface) {
  char name[256] = {};
  ASSERT_EQ(ws::gethostname(name, sizeof name), 0);
  ws::hostent* host = ws::gethostbyname(name);
  ASSERT_NE(host, nullptr);
  std::vector<std::string> addresses;
  for (char** a = host->h_addr_list; *a != nullptr; ++a) {
    ws::in_addr address;
    address.s_addr = *reinterpret_cast<ws::u_long*>(*a);
    addresses.push_back(ws::inet_ntoa(address));
  }
  ASSERT_FALSE(addresses.empty());
  for (const std::string& a : addresses) {
    if (a.rfind("127.", 0) != 0) continue;
    EXPECT_EQ(addresses, std::vector<std::string>{"127.0.0.1"}) << "loopback beside " << a;
  }
}

// Only a whole dotted text is an address; anything else is all ones, which
// is also what 255.255.255.255 reads as.
TEST(WinsockAddresses, InetAddrReadsOnlyAWholeDottedText) {
  // Parts may be decimal, 0x hex or leading-0 octal, so 0177 is 127 and 08 is refused. The last
  // part fills all the remaining bytes: in "1.2.3" the 3 fills 16 bits, giving 0x01020003, and in
  // "10.65536" the 65536 fills 24 bits, giving 0x0A010000. A last part too large for its space,
  // such as 65536 in three parts, is refused.
  struct Case {
    const char* text;
    ws::u_long expected;  // network order, written as the bytes appear
  } cases[] = {
      {"127.0.0.1", ws::htonl(0x7F000001)},
      {"192.168.10.1", ws::htonl(0xC0A80A01)},
      {"1.2.3", ws::htonl(0x01020003)},
      {"1.2.65535", ws::htonl(0x0102FFFF)},
      {"10.65536", ws::htonl(0x0A010000)},
      {"3232238081", ws::htonl(0xC0A80A01)},
      {"0x7f.1", ws::htonl(0x7F000001)},
      {"0177.0.0.01", ws::htonl(0x7F000001)},
      {"0XC0.0xa8.0.0", ws::htonl(0xC0A80000)},
      {"0", ws::htonl(0)},
      {"255.255.255.255", ws::INADDR_NONE},
      {"127.0.0.1 junk", ws::INADDR_NONE},
      {"127.0.0.1 ", ws::INADDR_NONE},
      {" 127.0.0.1", ws::INADDR_NONE},
      {"127.0.0.1\n", ws::INADDR_NONE},
      {"127.0.0.1\t", ws::INADDR_NONE},
      {"127.0.0.1.", ws::INADDR_NONE},
      {"127..0.1", ws::INADDR_NONE},
      {".127.0.0.1", ws::INADDR_NONE},
      {"1.2.3.4.5", ws::INADDR_NONE},
      {"256.1.1.1", ws::INADDR_NONE},
      {"1.256.3.4", ws::INADDR_NONE},
      {"1.2.300.4", ws::INADDR_NONE},
      {"1.2.3.256", ws::INADDR_NONE},
      {"1.300.65535", ws::INADDR_NONE},
      {"1.2.65536", ws::INADDR_NONE},
      {"1.16777216", ws::INADDR_NONE},
      {"4294967296", ws::INADDR_NONE},
      {"08.1.1.1", ws::INADDR_NONE},
      {"0x.1.1.1", ws::INADDR_NONE},
      {"0x1g.1.1.1", ws::INADDR_NONE},
      {"-1.2.3.4", ws::INADDR_NONE},
      {"+1.2.3.4", ws::INADDR_NONE},
      {"", ws::INADDR_NONE},
      {"localhost", ws::INADDR_NONE},
  };
  // The failure message carries the input text, since many cases expect the same INADDR_NONE.
  for (const Case& c : cases) EXPECT_EQ(ws::inet_addr(c.text), c.expected) << c.text;
  // A null pointer gives INADDR_NONE rather than being read.
  EXPECT_EQ(ws::inet_addr(nullptr), ws::INADDR_NONE);
}

TEST(WinsockAddresses, InetNtoaAndByteOrder) {
  ws::in_addr a;
  a.s_addr = ws::htonl(0xC0A80A01);
  EXPECT_STREQ(ws::inet_ntoa(a), "192.168.10.1");
  for (const char* dotted : {"0.0.0.0", "10.100.9.99", "1.20.200.0", "127.0.0.1"}) {
    // Each text is parsed and formatted back, so these cases check inet_addr and inet_ntoa against
    // each other.
    a.s_addr = ws::inet_addr(dotted);
    EXPECT_STREQ(ws::inet_ntoa(a), dotted);
  }
  a.s_addr = ws::INADDR_NONE;
  EXPECT_STREQ(ws::inet_ntoa(a), "255.255.255.255");
  EXPECT_EQ(ws::ntohs(ws::htons(0x1234)), 0x1234);
  // htonl stores the most significant byte first, so the first byte in memory is 1 on any host.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&(a.s_addr = ws::htonl(0x01020304)))[0], 1);
}

TEST_F(Started, GetservbynameFindsKnownServicesInNetworkOrder) {
  // A null protocol matches the service under any protocol.
  ws::servent* telnet = ws::getservbyname("telnet", nullptr);
  ASSERT_NE(telnet, nullptr);
  // s_port holds the port in network order and is cast to u_short for ntohs.
  EXPECT_EQ(ws::ntohs(static_cast<ws::u_short>(telnet->s_port)), 23);
  EXPECT_EQ(ws::getservbyname("no-such-service-here", nullptr), nullptr);
}

TEST(WinsockErrors, OneTableMapsErrnoAndNameLookupResults) {
  struct Case {
    int err;
    int expected;
  } errnos[] = {
      {EWOULDBLOCK, ws::WSAEWOULDBLOCK},
      {EINPROGRESS, ws::WSAEWOULDBLOCK},
      {ECONNREFUSED, ws::WSAECONNREFUSED},
      {ECONNRESET, ws::WSAECONNRESET},
      {ENETUNREACH, ws::WSAENETUNREACH},
      {EHOSTUNREACH, ws::WSAENETUNREACH},
      {ETIMEDOUT, ws::WSAETIMEDOUT},
      {EMFILE, ws::WSAEMFILE},
      {EADDRINUSE, ws::WSAEADDRINUSE},
      {EADDRNOTAVAIL, ws::WSAEADDRNOTAVAIL},
      {ENOTCONN, ws::WSAENOTCONN},
      {EINTR, ws::WSAEINTR},
      {EACCES, ws::WSAEACCES},
      {EPIPE, ws::WSAECONNRESET},
  };
  // Several errno values share one code: EINPROGRESS and EWOULDBLOCK both give WSAEWOULDBLOCK,
  // EHOSTUNREACH gives WSAENETUNREACH, and EPIPE gives WSAECONNRESET.
  for (const Case& c : errnos) EXPECT_EQ(ws::detail::FromErrno(c.err), c.expected) << c.err;

  EXPECT_EQ(ws::detail::FromAddrInfoError(EAI_NONAME, 0), ws::WSAHOST_NOT_FOUND);
  EXPECT_EQ(ws::detail::FromAddrInfoError(EAI_AGAIN, 0), ws::WSATRY_AGAIN);
  EXPECT_EQ(ws::detail::FromAddrInfoError(EAI_FAIL, 0), ws::WSANO_RECOVERY);
  EXPECT_EQ(ws::detail::FromAddrInfoError(EAI_NODATA, 0), ws::WSANO_DATA);
  // For EAI_SYSTEM the second argument, an errno value, decides the result through the errno
  // table, so EMFILE gives WSAEMFILE. The other cases pass 0.
  EXPECT_EQ(ws::detail::FromAddrInfoError(EAI_SYSTEM, EMFILE), ws::WSAEMFILE);
}

TEST(WinsockBlocking, CancelWithoutABlockingCallFails) {
  EXPECT_FALSE(ws::WSAIsBlocking());
  // With no blocking call in progress, cancel fails and sets WSAEINVAL as the last error.
  EXPECT_EQ(ws::WSACancelBlockingCall(), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
}

// A socket call that touches the table; it fails harmlessly on the owner.
void TouchTheSocketTable() { ws::closesocket(ws::INVALID_SOCKET); }

// The socket table belongs to the first thread that uses it, whichever that
// is; a socket call from another thread stops the process with a report
// instead of sending notifications to a queue nobody reads.
TEST(WinsockThreads, ASocketCallFromAThreadThatDoesNotOwnTheTableEndsTheProcess) {
  // The threadsafe style runs each death statement in a freshly started test process, so the table
  // there has no owner yet. This matters because the owner is decided by first use, and a plain
  // forked child would inherit the parent's owner.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* report = "thread other than the one that owns the socket table";
  // The test's thread takes the table first, so the helper thread's call must end the process with
  // this report.
  EXPECT_DEATH(
      {
        TouchTheSocketTable();
        std::thread(TouchTheSocketTable).join();
      },
      report)
      << "the test's thread took the table first";
  // Here the helper thread's call comes first and takes ownership, so the test's own thread is the
  // one stopped.
  EXPECT_DEATH(
      {
        std::thread(TouchTheSocketTable).join();
        TouchTheSocketTable();
      },
      report)
      << "a helper thread took the table first";
}

TEST(WinsockThreads, OtherThreadsMayStartLookUpAndConvertWhileTheOwnerKeepsItsSockets) {
  ws::WSADATA data;
  ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0);
  // Creating a socket makes this thread the owner of the table.
  ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ASSERT_NE(s, ws::INVALID_SOCKET);

  int started = -1, cleaned = -1, lastError = 0;
  ws::u_long address = 0;
  // Cleared so that the final check shows the other thread's WSAEINTR never became this thread's
  // last error.
  ws::WSASetLastError(0);
  std::thread other([&] {
    ws::WSADATA its;
    // Start-up, inet_addr and the last-error calls are allowed from a thread that does not own the
    // table. Only socket calls are bound to the owner.
    started = ws::WSAStartup(0x0101, &its);
    address = ws::inet_addr("127.0.0.1");
    ws::WSASetLastError(ws::WSAEINTR);
    lastError = ws::WSAGetLastError();
    // Start-ups are counted, so after two start-ups and this one cleanup the layer stays started
    // and the owner's socket remains usable.
    cleaned = ws::WSACleanup();
  });
  other.join();
  EXPECT_EQ(started, 0);
  EXPECT_EQ(address, ws::htonl(0x7F000001));
  EXPECT_EQ(lastError, ws::WSAEINTR);
  EXPECT_EQ(cleaned, 0);
  EXPECT_EQ(ws::WSAGetLastError(), 0) << "the last error is each thread's own";

  EXPECT_EQ(ws::closesocket(s), 0) << "the owner still uses its sockets";
  EXPECT_EQ(ws::WSACleanup(), 0);
}

}  // namespace
