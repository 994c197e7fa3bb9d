#ifndef TARNWELL_APP_RUN_SERVICENOTICE_H_
#define TARNWELL_APP_RUN_SERVICENOTICE_H_

#include <iosfwd>
#include <string>

// What a follow tells systemd when it runs as a service of Type=notify:
// that it is ready (its first store made), that it is still alive (the
// watchdog), and that it is stopping. systemd names the socket in
// NOTIFY_SOCKET and the watchdog's period in WATCHDOG_USEC (for this
// process, WATCHDOG_PID); without them every notice is nothing. The
// notices are datagrams of "NAME=value" lines, as sd_notify(3) sends
// them, so the program needs no library of systemd's.
//
// Takes what the environment says when made; a watchdog's period or pid
// that systemd would not have written means no watchdog, told once on
// `err` then. A notice never waits for the socket's reader: one it has no
// room for is dropped. Not thread-safe.
class ServiceNotice {
 public:
  explicit ServiceNotice(std::ostream& err);

  void Ready() const { Send("READY=1"); }
  void Stopping() const { Send("STOPPING=1"); }
  // Nothing without a watchdog.
  void Alive() const {
    if (aliveEvery_ > 0) Send("WATCHDOG=1");
  }
  // How often Alive must be told, at most: half the watchdog's period, in
  // milliseconds (at most INT_MAX, at least 1); -1 without a watchdog.
  int AliveEvery() const { return aliveEvery_; }

 private:
  void Send(const std::string& notice) const;

  std::string socket_;  // empty: not a service of Type=notify
  int aliveEvery_ = -1;
};

#endif  // TARNWELL_APP_RUN_SERVICENOTICE_H_
