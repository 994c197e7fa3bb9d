#include "app/run/LogWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/files/FileIO.h"
#include "host/HostError.h"

namespace {

const int kPollMilliseconds = 1000;

// What a log's folder is watched for: a log written, made, renamed or
// deleted, and the folder itself going.
const std::uint32_t kWatched = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                               IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

sigset_t StopAndLookSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

bool PollAsked() {
  const char* poll = std::getenv("TARNWELL_FOLLOW_POLL");
  return poll != nullptr && std::strcmp(poll, "1") == 0;
}

// A watch on each folder of the logs; -1 where one cannot be made.
int WatchFolders(const std::vector<std::string>& names) {
  if (PollAsked()) return -1;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  std::set<std::string> folders;
  for (const std::string& name : names) folders.insert(FolderOf(name));
  for (const std::string& folder : folders) {
    if (::inotify_add_watch(fd, folder.c_str(), kWatched) < 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

LogWatch::LogWatch(const std::vector<std::string>& names) {
  const sigset_t set = StopAndLookSignals();
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throw HostError("cannot block the signals a follow waits for");
  signals_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals_ < 0) throw HostError(std::string("cannot wait for signals: ") + std::strerror(errno));
  inotify_ = WatchFolders(names);
  for (const std::string& name : names) bases_.push_back(BaseNameOf(name));
}

LogWatch::~LogWatch() {
  if (inotify_ >= 0) ::close(inotify_);
  ::close(signals_);
}

bool LogWatch::EventsNameALog() {
  alignas(inotify_event) char buffer[16384];
  bool named = false;
  for (;;) {
    const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
    if (got <= 0) return named;
    for (ssize_t at = 0; at < got;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Lost events, or the folder itself: every log may have changed.
      if (event->len == 0 || (event->mask & IN_Q_OVERFLOW) != 0) {
        named = true;
        // A folder moved or deleted is watched no more where its name is,
        // which another folder may take: the logs are looked at instead.
        lost_ = lost_ || (event->mask & (IN_IGNORED | IN_MOVE_SELF | IN_DELETE_SELF)) != 0;
        continue;
      }
      for (const std::string& base : bases_) named = named || std::strncmp(event->name, base.c_str(), base.size()) == 0;
    }
  }
}

LogWatch::Event LogWatch::Wait(int milliseconds, bool logs) {
  if (polling() && (milliseconds < 0 || milliseconds > kPollMilliseconds)) milliseconds = kPollMilliseconds;
  pollfd fds[2] = {{signals_, POLLIN, 0}, {inotify_, POLLIN, 0}};
  const nfds_t count = logs && !polling() ? 2 : 1;
  if (::poll(fds, count, milliseconds) <= 0) return kTimeout;
  if ((fds[0].revents & POLLIN) != 0) {
    signalfd_siginfo info;
    if (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      return info.ssi_signo == SIGHUP ? kLookAgain : kStop;
    }
  }
  if (count == 2 && (fds[1].revents & POLLIN) != 0) {
    const Event event = EventsNameALog() ? kLogs : kTimeout;
    if (lost_) {
      ::close(inotify_);
      inotify_ = -1;
    }
    return event;
  }
  return kTimeout;
}
