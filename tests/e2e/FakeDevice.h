// A scripted device for end-to-end runs of vardex: it listens on 127.0.0.1,
// accepts one connection and runs the test's script on it in a thread of its
// own, so block boundaries and timings are the test's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

#include "tests/e2e/StreamPattern.h"
#include "tests/support/Clock.h"
#include "tests/support/LoopbackPeer.h"

namespace e2e {

// What the device saw and did. The test gets it from FakeDevice::Finish, once
// the script has ended, so it never reads what the device thread still writes.
struct DeviceLog {
  bool accepted = false;
  std::string received;  // what vardex sent, its first kKeptBytes
  std::uint64_t receivedBytes = 0;
  std::uint64_t sentBytes = 0;  // what the device's sends handed to the system
  bool peerGone = false;        // a send found the connection closed or reset
  std::string failure;          // an exception that ended the script

  static constexpr std::size_t kKeptBytes = 1 << 20;
};

// The script's side of the connection. Every wait also ends when the test
// declares the run over, so a script never outlives its run for long.
class DeviceSession {
 public:
  using Clock = std::chrono::steady_clock;

  DeviceSession(testing_support::Fd connection, int runOver, DeviceLog& log)
      : FConnection(std::move(connection)), FRunOver(runOver), FLog(log) {}

  int Get() const { return FConnection.Get(); }
  // Sends all of `bytes`; false when vardex has gone or the run is over first.
  bool Send(std::string_view bytes);
  // Sends `pattern` from offset 0 until `count` bytes went, vardex has gone
  // or the run is over.
  void Flood(const Pattern& pattern,
             std::uint64_t count = std::numeric_limits<std::uint64_t>::max());
  // Reads until a CR came (the command's end); what it read is also logged.
  std::string ReadCommand(int timeoutMs = 7000);
  // Reads and logs what comes until the end of the stream or `timeoutMs` passed.
  void ReadToEnd(int timeoutMs = 10000);
  // The device's own pause between blocks.
  void Pause(int ms);
  // Keeps the connection as it is until the run is over.
  void WaitForRunEnd(int timeoutMs = 20000);
  void SendUrgent(char byte);  // one byte of TCP urgent data, as a Telnet Synch
  void Reset();                // an abortive close: RST
  void HalfClose();            // FIN; the device can still read
  void Close();

 private:
  enum class Ready { Connection, RunOver, TimeOut };
  Ready WaitFor(short events, Clock::time_point deadline, bool untilRunOver = true) const;
  void Logged(std::string_view bytes);

  testing_support::Fd FConnection;
  int FRunOver;
  DeviceLog& FLog;
};

class FakeDevice {
 public:
  using Script = std::function<void(DeviceSession& device)>;

  explicit FakeDevice(Script script);
  ~FakeDevice();  // finishes the script if the test did not
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  std::string Port() const { return std::to_string(FListener.Port()); }
  // Declares the run over, waits for the script to end and gives its log.
  DeviceLog Finish();

 private:
  testing_support::LoopbackListener FListener;
  testing_support::Fd FRunOver;
  DeviceLog FLog;  // the thread's until it is joined
  std::thread FThread;
};

}  // namespace e2e
