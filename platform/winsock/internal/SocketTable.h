// The handle table: one entry per socket, with the state its notifications
// are derived from. Internal to the stand-in layer.
//
// Threads: the table belongs to the thread that first uses it, the one whose
// message queue watches the sockets and receives their notifications. Every
// function here checks that (a thread-local flag, so it costs nothing
// measurable) and ends the process with a report when another thread calls:
// a socket used from two threads would have its watches in two queues, and
// its notifications would go astray without any error to show for it.
//
// Handles are never reused within a process (descriptor numbers are, at
// once), so a notification still queued for a closed socket cannot reach a
// new one: its handle simply no longer exists.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/win/Types.h"
#include "platform/winsock/Winsock.h"

namespace winsock::detail {

// Where a socket is in its life. A failed connect returns it to Open.
enum class Phase {
  Open,        // made, not yet connected or listening
  Connecting,  // a non-blocking connect waits for its FD_CONNECT
  Connected,   // a connection was made (connect or accept), even if it broke since
  Listening,
};

// What WSAAsyncSelect chose: where notifications go and which ones.
struct Selection {
  win::HWND window = 0;  // 0: nothing is posted
  win::UINT message = 0;
  long mask = 0;

  bool Wants(long event) const { return window != 0 && (mask & event) != 0; }
  bool Any() const { return window != 0 && mask != 0; }
};

// What was posted and now waits for the call that takes it.
struct Latches {
  bool readAnnounced = false;    // FD_READ posted; no other until recv
  bool acceptAnnounced = false;  // FD_ACCEPT posted; no other until accept
  // Unread bytes were seen while FD_READ was off: the socket is left unwatched
  // until recv, which alone can change what it would report.
  bool quietUntilRecv = false;
  // The end of the connection was seen (FD_CLOSE posted if it was selected);
  // nothing is watched after it and FD_CLOSE never comes again.
  bool closeSeen = false;
};

// Bytes a socket held when timers fell due (at the queue's first look after):
// they arrived in time for those timers, so the notifications announcing them
// carry that moment until the running count of bytes read reaches the mark.
struct InTimeMark {
  std::uint64_t readUpTo;
  win::DWORD due;
};

struct SocketEntry {
  int fd = -1;
  Phase phase = Phase::Open;
  bool nonBlocking = false;  // WSAAsyncSelect was called, even one that selected nothing
  Selection selection;
  Latches latches;
  // The tick at which the socket last became able to report (the selection,
  // connect start, accept or recv that re-enabled it): its notifications carry
  // it, so a thread that was busy still sees them in arrival order against
  // its timers.
  win::DWORD armedAt = 0;
  std::uint64_t bytesRead = 0;
  std::deque<InTimeMark> inTime;  // marks and moments both rising
  // errno of a broken connection, kept once seen (from SO_ERROR or a failed
  // call): the system reports it once, the socket keeps failing with it.
  int keptError = 0;
};

SocketEntry* FindSocket(SOCKET s);
SOCKET AddSocket(int fd);  // INVALID_SOCKET when the table is full
// A handle for a new descriptor; when the table is full, the descriptor is
// closed and the call fails with WSAEMFILE.
SOCKET Adopt(int fd);
// Drops the entry and its watch; the descriptor stays open.
void RemoveSocket(SOCKET s);
int SocketCount();
void ForEachSocket(const std::function<void(SOCKET, SocketEntry&)>& visit);

// Whether errno says that a connection was made and then broke (a refused or
// timed-out attempt never was one).
bool IsBrokenConnection(int err);
// Keeps an errno that says the connection broke (a call consumed it from the
// socket), so later calls and FD_CLOSE still see it.
void KeepConnectionError(SocketEntry& e, int err);
// Takes the socket's pending error, keeps it when there is one, and returns
// the error kept (which may be one taken before).
int TakeSocketError(SocketEntry& e);
// Whether a recv would return bytes now. The system's count stops at an
// urgent mark: the peer's urgent byte, which no selection here reports (FD_OOB
// is never selected) and a recv passes over. There the bytes behind it are
// looked at, so that urgent data never reads as the end of the connection;
// an error the look takes is kept.
bool HasUnreadBytes(SocketEntry& e);

}  // namespace winsock::detail
