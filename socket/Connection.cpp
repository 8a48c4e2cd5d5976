// VOduRude: opening, closing, notifications and the send watchdog.
#include "platform/rtl/Trace.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Event.h"
#include "platform/winsock/Winsock.h"
#include "socket/RezUrav.h"
#include "socket/SocketTexts.h"

namespace RezUrav {
namespace {

constexpr int kListenBacklog = 5;
constexpr long kServerEvents = winsock::FD_READ | winsock::FD_ACCEPT | winsock::FD_CLOSE;
constexpr long kConnectedEvents = winsock::FD_READ | winsock::FD_CLOSE;

// The address must already be in network byte order, as from inet_addr or INADDR_ANY. A port of
// 70000 is masked to 70000 & 0xFFFF = 4464.
winsock::sockaddr_in Address(winsock::u_long address, std::int32_t port) {
  winsock::sockaddr_in a;
  a.sin_family = winsock::AF_INET;
  // Only the low 16 bits of the port reach Windows Sockets.
  a.sin_port = winsock::htons(static_cast<winsock::u_short>(port & 0xFFFF));
  a.sin_addr.s_addr = address;
  return a;
}

const winsock::sockaddr* AsSockaddr(const winsock::sockaddr_in& a) {
  return reinterpret_cast<const winsock::sockaddr*>(&a);
}

// Read notifications show as the receives they bring; the others, with the
// error they carry, are what a trace of a silent or vanishing device needs.
void TraceNotification(const win::TMessage& m) {
  // With tracing off, no text is built.
  if (!rtl::trace::On()) return;
  std::string text;
  // The low word is the event and the high word is the error, as WSAMAKESELECTREPLY packs them.
  // FD_READ falls through to default and is not traced.
  switch (win::LOWORD(m.LParam)) {
    case winsock::FD_CONNECT:
      text = "connect outcome";
      break;
    case winsock::FD_CLOSE:
      text = "close";
      break;
    case winsock::FD_ACCEPT:
      text = "accept";
      break;
    default:
      return;
  }
  text += " socket " + std::to_string(m.WParam);
  int error = win::HIWORD(m.LParam);
  text += error == 0 ? ", no error" : ", error " + std::to_string(error);
  if (error == winsock::WSAECONNRESET) text += " (reset by the peer)";
  rtl::trace::Event(text);
}

}  // namespace

void VOduRude::Raise(const std::string& prefix) { throw ECommError(prefix + ErrorMessage()); }

void VOduRude::RaiseLastError(const std::string& prefix) {
  ErrorNumber = winsock::WSAGetLastError();
  Raise(prefix);
}

// Callers set ErrorNumber before this call, so the closing calls cannot replace the error being
// reported. The socket is closed before the throw, so a failed Open leaves no socket behind.
void VOduRude::CloseAndRaise(const std::string& prefix) {
  CloseSocket(FSocket);
  Raise(prefix);
}

int VOduRude::Select(winsock::SOCKET s, long events) {
  return winsock::WSAAsyncSelect(s, FWindowHandle, WM_SOCKETNOTIFY, events);
}

// With Share and an open socket, no new socket is made: the share count rises and the same handle
// returns. Otherwise the steps run in order: socket, bind, then listen or connect, then the timer.
// Any failure throws ECommError.
std::int32_t VOduRude::Open(bool Share) {
  ErrorNumber = 0;
  if (Share && FSocket != winsock::INVALID_SOCKET) {
    ++FShareCount;
    return FSocket;
  }
  FSocket = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, 0);
  if (FSocket == winsock::INVALID_SOCKET) RaiseLastError(std::string(texts::kNoSocketPrefix));
  BindOwnEnd();
  if (ServerMode)
    StartListening();
  else
    StartConnecting();
  if (FTimer) FTimer->SetEnabled(true);
  FActive = true;
  return FSocket;
}

void VOduRude::BindOwnEnd() {
  // A server binds TargetPort. A client binds port 0 so the system picks one, and getsockname then
  // reads that port into SelfPort, or 0 if getsockname fails.
  auto local = Address(winsock::INADDR_ANY, ServerMode ? TargetPort : 0);
  if (winsock::bind(FSocket, AsSockaddr(local), sizeof local) == winsock::SOCKET_ERROR) {
    ErrorNumber = winsock::WSAGetLastError();
    CloseAndRaise(std::string(texts::kBindErrorPrefix));
  }
  winsock::sockaddr_in bound;
  int length = sizeof bound;
  SelfPort =
      winsock::getsockname(FSocket, reinterpret_cast<winsock::sockaddr*>(&bound), &length) == 0
          ? winsock::ntohs(bound.sin_port)
          : 0;
}

void VOduRude::StartListening() {
  if (winsock::listen(FSocket, kListenBacklog) == winsock::SOCKET_ERROR) {
    ErrorNumber = winsock::WSAGetLastError();
    CloseAndRaise(std::string(texts::kConnectErrorPrefix));
  }
  Select(FSocket, kServerEvents);
}

void VOduRude::StartConnecting() {
  auto target = Address(winsock::inet_addr(TargetIPAddress.c_str()), TargetPort);
  // Selecting FD_CONNECT first makes the socket non-blocking, so connect makes one attempt and
  // usually fails with WSAEWOULDBLOCK. Without onConnect there is no selection, so connect blocks
  // while dispatching messages, and read and close are selected only afterwards.
  if (onConnect) Select(FSocket, winsock::FD_CONNECT);
  if (winsock::connect(FSocket, AsSockaddr(target), sizeof target) == winsock::SOCKET_ERROR) {
    ErrorNumber = winsock::WSAGetLastError();
    // Would block: the attempt goes on and FD_CONNECT tells how it ended.
    if (ErrorNumber != winsock::WSAEWOULDBLOCK)
      CloseAndRaise(std::string(texts::kConnectErrorPrefix) + TargetIPAddress);
  }
  if (!onConnect) Select(FSocket, kConnectedEvents);
}

// A zero mask stops notifications before the close. In server mode S may be an accepted socket,
// and the listening socket is then closed too. When S is FSocket, it is closed once.
void VOduRude::CloseSocket(std::int32_t S) {
  if (FTimer) FTimer->SetEnabled(false);
  winsock::WSAAsyncSelect(S, FWindowHandle, 0, 0);
  winsock::closesocket(S);
  if (ServerMode && FSocket != S) winsock::closesocket(FSocket);
  FActive = false;
  FSocket = winsock::INVALID_SOCKET;
}

void VOduRude::WndProc(win::TMessage& Message) {
  if (Message.Msg != WM_SOCKETNOTIFY) return;
  TraceNotification(Message);
  // Failed connects and resets raise no event: callers run their own timers.
  if (win::HIWORD(Message.LParam) != 0) return;
  auto s = static_cast<std::int32_t>(Message.WParam);
  switch (win::LOWORD(Message.LParam)) {
    case winsock::FD_READ:
      DoReceive(s);
      break;
    case winsock::FD_ACCEPT:
      DoAccept();
      break;
    case winsock::FD_CONNECT:
      DoConnect(s);
      break;
    case winsock::FD_CLOSE:
      DoClose(s);
      break;
    default:
      break;
  }
}

// Exceptions from the handler go to the application handler, so none leaves WndProc.
void VOduRude::DoReceive(std::int32_t S) {
  try {
    if (onReceive)
      onReceive(this, S);
    else
      win::SetEvent(FReceiveEvent);
  } catch (...) {
    vcl::Application->HandleException(this);
  }
}

// inet_ntoa's result is copied into the string before any later call can overwrite it. A failed
// accept hands INVALID_SOCKET to onAccept.
void VOduRude::DoAccept() {
  try {
    winsock::sockaddr_in peer;  // stays 0.0.0.0 when accept fails
    int length = sizeof peer;
    winsock::SOCKET s =
        winsock::accept(FSocket, reinterpret_cast<winsock::sockaddr*>(&peer), &length);
    std::string IPAddress = winsock::inet_ntoa(peer.sin_addr);
    if (onAccept) onAccept(this, s, IPAddress);
  } catch (...) {
    vcl::Application->HandleException(this);
  }
}

// The reselection runs even when the handler throws, and it replaces the FD_CONNECT-only selection
// on FSocket with read and close.
void VOduRude::DoConnect(std::int32_t S) {
  try {
    if (onConnect) onConnect(this, S);
  } catch (...) {
    vcl::Application->HandleException(this);
  }
  // Data that came before this selection is posted by the selection itself.
  Select(FSocket, kConnectedEvents);
}

void VOduRude::DoClose(std::int32_t S) {
  try {
    if (onClose) onClose(this, S);
  } catch (...) {
    vcl::Application->HandleException(this);
  }
}

// With TimeOut 3, ticks one to three do nothing and the fourth tick during a send cancels it. The
// tick handler runs while the blocking send dispatches messages, so the cancel reaches that call.
void VOduRude::TimeOutTick(sysutils::TObject*) {
  if (!FSending) return;
  if (TimeOut <= 0) return;
  ++FTickCount;
  // Repeats on every further tick while the send is still blocked.
  if (FTickCount > TimeOut) winsock::WSACancelBlockingCall();
}

}  // namespace RezUrav
