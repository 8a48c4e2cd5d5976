// VOduRude: sending and receiving.
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/rtl/Trace.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Event.h"
#include "platform/winsock/Winsock.h"
#include "socket/RezUrav.h"
#include "socket/SocketTexts.h"
#include "socket/kanji/KanjiConvert.h"

namespace RezUrav {
namespace {

constexpr win::DWORD kWaitPeriodMs = 100;

// FSending is true exactly while the send call runs, also if a handler that
// the call dispatched raises: the watchdog's ticks count only then.
class SendWatch {
 public:
  explicit SendWatch(bool& sending) : FSending(sending) { FSending = true; }
  ~SendWatch() { FSending = false; }
  SendWatch(const SendWatch&) = delete;
  SendWatch& operator=(const SendWatch&) = delete;

 private:
  bool& FSending;
};

// The bytes as they went to or came from the wire.
void TraceSend(const void* buffer, std::int32_t count, int sent) {
  if (!rtl::trace::On()) return;
  std::string_view bytes(static_cast<const char*>(buffer), count > 0 ? count : 0);
  rtl::trace::Data("send", bytes);
  if (sent == winsock::SOCKET_ERROR)
    rtl::trace::Event("send failed, error " + std::to_string(winsock::WSAGetLastError()));
  else if (sent < count)
    rtl::trace::Event("send took part: " + std::to_string(count - sent) + " bytes not sent");
}

// What recv gave, but for the bytes themselves: ReceiveBuffer and
// ReceiveString trace those, the latter with their converted text.
void TraceReceiveOutcome(int received, int error) {
  if (!rtl::trace::On()) return;
  if (received == winsock::SOCKET_ERROR) {
    rtl::trace::Event("recv failed, error " + std::to_string(error));
  } else if (received == 0) {
    rtl::trace::EndStream("recv");
    rtl::trace::Event("recv: end of the connection");
  }
}

}  // namespace

std::int32_t VOduRude::SendBuffer(std::int32_t Socket, const void* Buffer, std::int32_t Count) {
  FTickCount = 0;
  int n;
  {
    SendWatch watch(FSending);
    n = winsock::send(Socket, static_cast<const char*>(Buffer), Count, 0);
  }
  TraceSend(Buffer, Count, n);
  if (n == winsock::SOCKET_ERROR) RaiseLastError(std::string(texts::kSendErrorPrefix));
  return n;
}

std::int32_t VOduRude::SendString(std::int32_t Socket, std::string Text) {
  auto length = static_cast<std::int32_t>(Text.size());
  auto copy = std::make_unique<char[]>(Text.size() + 1);
  std::memcpy(copy.get(), Text.data(), Text.size());
  copy[Text.size()] = '\0';
  return SendBuffer(Socket, copy.get(), length);
}

bool VOduRude::WaitForReceiveSignal() {
  // TimeOut + 1 periods; messages are handled after each one that ends unsignalled.
  for (std::int64_t period = 0; period <= TimeOut; ++period) {
    if (win::WaitForSingleObject(FReceiveEvent, kWaitPeriodMs) == win::WAIT_OBJECT_0) return true;
    vcl::Application->ProcessMessages();
  }
  // Data that came in the last period is announced by the handling after it:
  // it arrived within the wait, so it is taken, not reported as a time-out.
  return win::WaitForSingleObject(FReceiveEvent, 0) == win::WAIT_OBJECT_0;
}

std::int32_t VOduRude::ReceiveRaw(std::int32_t Socket, char* Buffer, std::int32_t Count) {
  int n = winsock::recv(Socket, Buffer, Count, 0);
  if (n == winsock::SOCKET_ERROR) {
    ErrorNumber = winsock::WSAGetLastError();
    if (ErrorNumber == winsock::WSAEWOULDBLOCK) {
      win::ResetEvent(FReceiveEvent);
      if (TimeOut >= 0) {
        if (WaitForReceiveSignal()) {
          n = winsock::recv(Socket, Buffer, Count, 0);
          if (n == winsock::SOCKET_ERROR) ErrorNumber = winsock::WSAGetLastError();
        } else {
          ErrorNumber = winsock::WSAETIMEDOUT;
        }
      }
    }
  }
  TraceReceiveOutcome(n, ErrorNumber);
  if (n == winsock::SOCKET_ERROR) Raise(std::string(texts::kReceiveErrorPrefix));
  return n;
}

std::int32_t VOduRude::ReceiveBuffer(std::int32_t Socket, void* Buffer, std::int32_t Count) {
  std::int32_t n = ReceiveRaw(Socket, static_cast<char*>(Buffer), Count);
  if (n > 0 && rtl::trace::On())
    rtl::trace::Data(
        "recv", std::string_view(static_cast<const char*>(Buffer), static_cast<std::size_t>(n)));
  return n;
}

std::int32_t VOduRude::ReceiveString(std::int32_t Socket, std::string& Text, std::int32_t Count) {
  // Room for a terminating NUL behind the most that may arrive; not cleared,
  // as only the n bytes received and the NUL behind them are read.
  std::size_t room = static_cast<std::size_t>(Count > 0 ? Count : 0) + 1;
  // The buffer of the last call, when it has the room: a block costs no
  // allocation of its size. Taken, not shared, so a receive started while
  // this one waits has a buffer of its own.
  std::unique_ptr<char[]> buffer = std::move(FReceiveRoom);
  if (FReceiveRoomSize < room || buffer == nullptr) {
    buffer = std::make_unique_for_overwrite<char[]>(room);
    FReceiveRoomSize = room;
  }
  const std::size_t size = FReceiveRoomSize;
  std::int32_t n = ReceiveRaw(Socket, buffer.get(), Count);
  buffer[static_cast<std::size_t>(n)] = '\0';
  // The text ends before the first NUL; n still counts the bytes behind it.
  Text = ConvertKanjiCodeText(std::string_view(buffer.get()));
  // Traced with its converted text, which a secret in another form shows in.
  if (n > 0 && rtl::trace::On())
    rtl::trace::Received("recv", std::string_view(buffer.get(), static_cast<std::size_t>(n)), Text);
  FReceiveRoom = std::move(buffer);
  FReceiveRoomSize = size;
  return n;
}

}  // namespace RezUrav
