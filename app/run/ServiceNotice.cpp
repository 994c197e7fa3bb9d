#include "app/run/ServiceNotice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

// The watchdog's period, where it is this process's; 0 for none.
long long WatchdogMicroseconds() {
  const std::string pid = FromEnvironment("WATCHDOG_PID");
  if (!pid.empty() && std::strtoll(pid.c_str(), nullptr, 10) != ::getpid()) return 0;
  return std::strtoll(FromEnvironment("WATCHDOG_USEC").c_str(), nullptr, 10);
}

}  // namespace

ServiceNotice::ServiceNotice() : socket_(FromEnvironment("NOTIFY_SOCKET")) {
  // A path, or a name in the abstract namespace ("@name"); nothing else
  // is a socket systemd gives.
  if (socket_.size() < 2 || (socket_[0] != '/' && socket_[0] != '@') || socket_.size() >= sizeof(sockaddr_un::sun_path))
    socket_.clear();
  const long long watchdog = WatchdogMicroseconds();
  if (watchdog > 0) aliveEvery_ = static_cast<int>(std::max(1LL, watchdog / 2000));
}

void ServiceNotice::Send(const std::string& notice) const {
  if (socket_.empty()) return;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_.data(), socket_.size());
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_.size());
  // A notice that cannot be given changes nothing the program does.
  static_cast<void>(
      ::sendto(fd, notice.data(), notice.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length));
  ::close(fd);
}
