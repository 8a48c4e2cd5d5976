/*
 * Keeps the map from socket handles to their entries, checks that only one thread ever uses it,
 * and keeps the errors of broken connections. Every lookup, insertion, count and visit goes
 * through Table(), so the owner check runs before any entry is touched. Handles rise by four and
 * are never handed out twice, even after RemoveSocket. The error helpers store a connection's
 * errno in keptError, because the system reports it only once and later calls must still see it.
 */
#include "platform/winsock/internal/SocketTable.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/win/MessageQueue.h"
#include "platform/win/internal/FdWatch.h"
#include "platform/winsock/internal/Descriptor.h"
#include "platform/winsock/internal/ErrnoMap.h"
#include "platform/winsock/internal/PosixSockets.h"

namespace winsock::detail {
namespace {

// Ordered by handle; since handles only rise, ForEachSocket visits sockets in the order they were
// made.
std::map<SOCKET, SocketEntry> g_sockets;
// Multiples of four from 1000, like the kernel handles of the original.
SOCKET g_nextHandle = 1000;

// The thread the table belongs to: the first one to use it. Once a thread
// was found to be the owner, its own flag answers, without an atomic access.
std::atomic<std::thread::id> g_owner{};
// Set once this thread passed the check, so later calls skip the atomic.
thread_local bool t_isOwner = false;

[[noreturn]] void CalledFromAnotherThread() {
  std::fputs(
      "winsock: a socket call came from a thread other than the one that owns the socket "
      "table\n",
      stderr);
  std::abort();
}

// compare_exchange_strong succeeds only while no owner is stored; when it fails, `owner` is loaded
// with the stored id, and the process ends unless that id is this thread's.
void CheckOwnerThread() {
  if (t_isOwner) [[likely]]
    return;
  std::thread::id owner;  // none yet: this thread takes the table
  if (!g_owner.compare_exchange_strong(owner, std::this_thread::get_id()) &&
      owner != std::this_thread::get_id())
    CalledFromAnotherThread();
  t_isOwner = true;
}

// Each use of the table runs the owner check first.
std::map<SOCKET, SocketEntry>& Table() {
  CheckOwnerThread();
  return g_sockets;
}

}  // namespace

SocketEntry* FindSocket(SOCKET s) {
  auto& table = Table();
  auto it = table.find(s);
  return it == table.end() ? nullptr : &it->second;
}

// The first handle is 1000, then 1004, 1008 and so on. The check stops before INT_MAX - 4, so the
// addition never overflows, and past it the table reports full.
SOCKET AddSocket(int fd) {
  auto& table = Table();
  if (g_nextHandle > INT_MAX - 4) return INVALID_SOCKET;
  SOCKET s = g_nextHandle;
  g_nextHandle += 4;
  table[s].fd = fd;
  return s;
}

// INVALID_SOCKET and the SOCKET_ERROR that Fail returns are both -1, so a caller sees one failure
// value. The descriptor is closed here so it is not leaked.
SOCKET Adopt(int fd) {
  SOCKET s = AddSocket(fd);
  if (s == INVALID_SOCKET) {
    ::close(fd);
    return Fail(WSAEMFILE);
  }
  return s;
}

// The watch is dropped before the entry so the queue stops polling the descriptor. The caller
// closes the descriptor afterwards.
void RemoveSocket(SOCKET s) {
  SocketEntry* e = FindSocket(s);
  if (e == nullptr) return;
  win::UnwatchFd(e->fd);
  g_sockets.erase(s);
}

int SocketCount() { return static_cast<int>(Table().size()); }

void ForEachSocket(const std::function<void(SOCKET, SocketEntry&)>& visit) {
  for (auto& [s, e] : Table()) visit(s, e);
}

bool IsBrokenConnection(int err) {
  return err == ECONNRESET || err == ECONNABORTED || err == EPIPE;
}

// ETIMEDOUT is kept along with the broken-connection errors; any other errno, such as EAGAIN,
// leaves keptError as it was.
void KeepConnectionError(SocketEntry& e, int err) {
  if (IsBrokenConnection(err) || err == ETIMEDOUT) e.keptError = err;
}

// Taking SO_ERROR clears it, so a fresh error replaces the kept one. With none pending, the
// earlier kept error is returned, or 0 if there never was one.
int TakeSocketError(SocketEntry& e) {
  int err = TakePendingError(e.fd);
  if (err != 0) e.keptError = err;
  return e.keptError;
}

// The byte count comes first. Only a zero count at an urgent mark leads to the peek: 1 means bytes
// wait behind the mark, 0 means the end of the stream, and any errno means none yet. Of those
// errors, only a broken-connection errno or ETIMEDOUT is kept.
bool HasUnreadBytes(SocketEntry& e) {
  if (UnreadBytes(e.fd) > 0) return true;
  if (!AtUrgentMark(e.fd)) return false;
  const int next = PeekNextByte(e.fd);
  if (next == 1) return true;
  if (next != 0) KeepConnectionError(e, next);
  return false;
}

}  // namespace winsock::detail
