#include "app/run/ServiceNotice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

// A whole number of decimal digits only, as systemd writes it, that fits
// in 64 bits; false for anything else (a sign, a space, an exponent).
bool Decimal(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = 0;
  for (const char digit : text) {
    const std::uint64_t d = static_cast<std::uint64_t>(digit - '0');
    if (value > (UINT64_MAX - d) / 10) return false;
    value = value * 10 + d;
  }
  return true;
}

// The watchdog's period in microseconds where it is this process's; 0 for
// none. What systemd would not have written is none too, with the reason
// in `wrong`: a period from 1 to just below systemd's infinity
// (UINT64_MAX), a pid of digits.
std::uint64_t WatchdogMicroseconds(std::string& wrong) {
  const char* given = std::getenv("WATCHDOG_USEC");
  if (given == nullptr) return 0;
  const std::string pid = FromEnvironment("WATCHDOG_PID");
  std::uint64_t owner = 0;
  if (std::getenv("WATCHDOG_PID") != nullptr && !Decimal(pid, owner)) {
    wrong = "WATCHDOG_PID is '" + pid + "', not a process number";
    return 0;
  }
  if (std::getenv("WATCHDOG_PID") != nullptr && owner != static_cast<std::uint64_t>(::getpid())) return 0;
  std::uint64_t period = 0;
  if (!Decimal(given, period) || period == 0 || period == UINT64_MAX) {
    wrong = std::string("WATCHDOG_USEC is '") + given + "', not a number of microseconds from 1 to " +
            std::to_string(UINT64_MAX - 1);
    return 0;
  }
  return period;
}

}  // namespace

ServiceNotice::ServiceNotice(std::ostream& err) : socket_(FromEnvironment("NOTIFY_SOCKET")) {
  // A path, or a name in the abstract namespace ("@name"); nothing else
  // is a socket systemd gives.
  if (socket_.size() < 2 || (socket_[0] != '/' && socket_[0] != '@') || socket_.size() >= sizeof(sockaddr_un::sun_path))
    socket_.clear();
  std::string wrong;
  const std::uint64_t watchdog = WatchdogMicroseconds(wrong);
  if (!wrong.empty()) err << "tarnwell: follow: " << wrong << "; no watchdog notices are sent\n";
  // Half the period; one longer than a wait can be is told at the longest
  // wait, earlier than it needs to be.
  const std::uint64_t half = watchdog / 2000;
  if (watchdog > 0) aliveEvery_ = half == 0 ? 1 : half > INT_MAX ? INT_MAX : static_cast<int>(half);
}

void ServiceNotice::Send(const std::string& notice) const {
  if (socket_.empty()) return;
  // Never waits: a service manager that does not read its socket must not
  // hold up the follow's stores. A notice it had no room for is lost, as
  // one sent while it restarts.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_.data(), socket_.size());
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_.size());
  // A notice that cannot be given changes nothing the program does.
  static_cast<void>(::sendto(fd, notice.data(), notice.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(&address), length));
  ::close(fd);
}
