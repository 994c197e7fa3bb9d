// What a follow tells systemd (READY=1, WATCHDOG=1, STOPPING=1 on the
// socket NOTIFY_SOCKET names): how often it must say it is alive, read
// from WATCHDOG_USEC whatever that holds, and that a socket nobody reads
// never holds up the process that tells it.

#include "app/run/ServiceNotice.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <future>
#include <sstream>
#include <string>

#include "tests/TempDir.h"

namespace {

// The environment a service manager gives, for the life of one test.
class ServiceEnvironment {
 public:
  ServiceEnvironment(const char* socket, const char* watchdog, const char* pid) {
    Set("NOTIFY_SOCKET", socket);
    Set("WATCHDOG_USEC", watchdog);
    Set("WATCHDOG_PID", pid);
  }
  ~ServiceEnvironment() {
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) unsetenv(name);
  }
  ServiceEnvironment(const ServiceEnvironment&) = delete;
  ServiceEnvironment& operator=(const ServiceEnvironment&) = delete;

 private:
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
};

TEST(ServiceNoticeTest, TheWatchdogsPeriodIsReadSafelyWhateverTheEnvironmentHolds) {
  const std::string self = std::to_string(::getpid());
  const struct {
    const char* watchdog;
    const char* pid;
    int aliveEvery;  // milliseconds; -1: no watchdog
    bool told;       // that the watchdog's values are not used
  } cases[] = {
      {"200000", nullptr, 100, false},
      {"200000", self.c_str(), 100, false},
      {"1", nullptr, 1, false},
      {nullptr, nullptr, -1, false},
      // Another process's: a child the service started.
      {"200000", "1", -1, false},
      // Longer than a wait can be: told as often as one can wait.
      {"4294967296000", nullptr, INT_MAX, false},
      {"8589934594000", nullptr, INT_MAX, false},
      {"18446744073709551614", nullptr, INT_MAX, false},
      // systemd's infinity, and past 64 bits.
      {"18446744073709551615", nullptr, -1, true},
      {"99999999999999999999", nullptr, -1, true},
      {"0", nullptr, -1, true},
      {"", nullptr, -1, true},
      {"-200000", nullptr, -1, true},
      {"+200000", nullptr, -1, true},
      {" 200000", nullptr, -1, true},
      {"200000x", nullptr, -1, true},
      {"2e5", nullptr, -1, true},
      {"200000", "", -1, true},
      {"200000", "12ab", -1, true},
      {"200000", "99999999999999999999", -1, true},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.watchdog ? c.watchdog : "(none)") + " pid " + (c.pid ? c.pid : "(none)");
    const ServiceEnvironment environment(nullptr, c.watchdog, c.pid);
    std::ostringstream err;
    const ServiceNotice notice(err);
    EXPECT_EQ(c.aliveEvery, notice.AliveEvery()) << label;
    const std::string said = err.str();
    if (c.told) {
      EXPECT_NE(std::string::npos, said.find("no watchdog")) << label << ": " << said;
      EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << label << ": " << said;
    } else {
      EXPECT_EQ("", said) << label;
    }
  }
}

// A datagram socket bound at `path`, or -1.
int Bound(const std::string& path) {
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (socket < 0 || path.size() >= sizeof address.sun_path ||
      bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (socket >= 0) close(socket);
    return -1;
  }
  return socket;
}

// The datagrams waiting on `socket`, taken off it.
int Drain(int socket) {
  int taken = 0;
  char notice[256];
  while (recv(socket, notice, sizeof notice, MSG_DONTWAIT) > 0) ++taken;
  return taken;
}

TEST(ServiceNoticeTest, ASocketNobodyReadsNeverHoldsUpTheNotices) {
  TempDir dir;
  const std::string path = dir.Path("notify");
  const int socket = Bound(path);
  ASSERT_GE(socket, 0) << path;
  const ServiceEnvironment environment(path.c_str(), "2000", nullptr);
  std::ostringstream err;
  const ServiceNotice notice(err);
  ASSERT_EQ(1, notice.AliveEvery());
  // Far more than a socket's queue holds, as a watchdog's notices pile up
  // while the service manager is stuck.
  auto told = std::async(std::launch::async, [&notice] {
    for (int i = 0; i < 1000; ++i) notice.Alive();
  });
  const bool inTime = told.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Let a notice that blocked go through, so that the test ends either way.
  while (told.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) Drain(socket);
  EXPECT_TRUE(inTime) << "a notice waited for the socket's reader";
  EXPECT_GT(Drain(socket), 0);
  // Once read, the socket takes the next notices again.
  notice.Stopping();
  pollfd wait = {socket, POLLIN, 0};
  ASSERT_EQ(1, poll(&wait, 1, 5000));
  char got[64];
  const ssize_t n = recv(socket, got, sizeof got, 0);
  EXPECT_EQ("STOPPING=1", std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0));
  close(socket);
}

}  // namespace
