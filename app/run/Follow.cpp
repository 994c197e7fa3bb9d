#include "app/run/Follow.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "app/common/Wording.h"
#include "app/run/FollowedLogs.h"
#include "app/run/LogWatch.h"
#include "app/run/Run.h"
#include "app/run/RunMemory.h"
#include "app/run/RunPaths.h"
#include "app/run/ServiceNotice.h"
#include "app/run/StateLock.h"
#include "app/state/RunTotals.h"
#include "app/state/StateFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// While a log is being written, what happens in its folder is looked at
// no more often than this: a rotation is still seen at once, and a busy
// log does not wake the follow at each of its writes.
const std::chrono::milliseconds kLookEvery(100);

int MillisecondsUntil(Clock::time_point then) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(then - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left) + 1);
}

// The files the runs write, which no log is.
std::vector<std::string> OwnFiles(const RunOptions& options) {
  std::vector<std::string> own = {options.statePath, StateFile::BackupPath(options.statePath),
                                  StateLock::LockPath(options.statePath)};
  for (const std::string* path : {&options.outputPath, &options.jsonPath, &options.csvPath, &options.metricsPath}) {
    if (!path->empty()) own.push_back(*path);
  }
  return own;
}

// One follow, from its first runs to its last: the options of each run
// (the follow's own, with the lock held and quiet), the lock, the files it
// keeps open and what it waits with. Lives on the stack of FollowLogs.
class Follower {
 public:
  Follower(const RunOptions& options, std::ostream& out, std::ostream& err)
      : options_(options),
        out_(out),
        err_(err),
        interval_(options.followSeconds),
        watch_(options.inputs),
        lock_(FollowLinks(options.statePath)),
        logs_(options.inputs, OwnFiles(options)) {
    options_.lockHeld = true;
    options_.quiet = true;
    options_.progress = false;
    // Each run's instances go before the next, or on into it.
    options_.leaveInstancesAtExit = false;
    const std::string pid = std::to_string(::getpid());
    lock_.Announce("it is held by tarnwell --follow, process " + pid +
                   ", for as long as it runs: stop it with kill -TERM " + pid +
                   " (it stores what it read first), then run again");
  }

  int Go();

 private:
  // The runs over what the logs got since the last ones; `why` ends the
  // line that tells of the store.
  void Runs(bool live, const char* why);
  void RunOnce(const std::vector<std::string>& inputs, bool live,
               const std::map<std::string, std::string>& names = std::map<std::string, std::string>());
  // Runs now; a failure is told, and the runs are made again later.
  void TryRuns(const char* why);
  // Looks at the logs' names, and whether they changed since the runs.
  void Look();
  void Say(const std::string& what) {
    if (!quiet_) err_ << "tarnwell: follow: " << what << "\n";
  }

  RunOptions options_;  // of each run
  // Whether a run matched an alert: each told it as it happened, and the
  // follow ends with kAlertStatus.
  bool alerted_ = false;
  std::ostream& out_;
  std::ostream& err_;
  const bool quiet_ = options_.quiet;
  const bool leaveAtExit_ = options_.leaveInstancesAtExit;
  const std::chrono::seconds interval_;
  LogWatch watch_;  // first: the signals are blocked before any thread starts
  // Of the file the state's name leads to, which its runs lock too.
  StateLock lock_;
  FollowedLogs logs_;
  // What each run keeps for the next: the instances it counted with.
  RunMemory memory_;
  const ServiceNotice notice_{err_};
  std::string signatureAtRuns_;
  bool changed_ = false;  // since the last runs
  bool waitingSaid_ = false;
  Clock::time_point due_, nextLook_;
};

void Follower::RunOnce(const std::vector<std::string>& inputs, bool live,
                       const std::map<std::string, std::string>& names) {
  RunOptions run = options_;
  run.inputs = inputs;
  run.inputNames = names;
  run.liveSeconds = live ? options_.followSeconds : 0;
  if (RunTarnwell(run, out_, err_, &memory_) == kAlertStatus) alerted_ = true;
}

void Follower::Runs(bool live, const char* why) {
  // Taken before the runs: what is written while they read makes the
  // next ones.
  signatureAtRuns_ = logs_.Signature();
  changed_ = false;
  due_ = Clock::now() + interval_;
  const FollowedLogs::Inputs inputs = logs_.Next();
  // Each alone, oldest first: two files of one run are two logs, where a
  // file that took the place of another may be its continuation, as a
  // batch run after both would have read it.
  for (const std::string& gone : inputs.gone) RunOnce({gone}, live, inputs.goneNames);
  if (!inputs.present.empty()) RunOnce(inputs.present, live);
  logs_.AfterRuns();
  if (inputs.gone.empty() && inputs.present.empty()) {
    if (!waitingSaid_) Say("none of the logs is there yet; waiting for them");
    waitingSaid_ = true;
    return;
  }
  Say("stored the state and wrote the outputs at " + FormatTime(static_cast<std::int64_t>(std::time(nullptr))) + " " +
      why);
}

void Follower::TryRuns(const char* why) {
  // The first runs found the options sound: what a later one refuses
  // (an output that became a folder, a link to the page put at a log's
  // name by whoever writes in the logs' folder) is one of the files
  // changed since, and may change back, as a batch run from cron would
  // find at its next start.
  try {
    Runs(true, why);
  } catch (const std::exception& e) {
    err_ << "tarnwell: follow: " << e.what() << "; trying again in " << Counted(interval_.count(), "second") << "\n";
    // No signature is empty: each look until the runs are made sees the
    // logs as changed.
    signatureAtRuns_.clear();
    changed_ = true;
  }
}

void Follower::Look() {
  logs_.Look();
  changed_ = logs_.Signature() != signatureAtRuns_;
  nextLook_ = Clock::now() + kLookEvery;
}

// The number its first run will have on the state.
std::uint64_t FirstRunOf(const RunOptions& options) {
  if (options.reprocess) return 1;
  std::vector<StateFile::Entry> entries;
  StateFile::Load(options.statePath, entries);
  return RunTotals::FromEntries(entries, options.statePath).runs + 1;
}

int Follower::Go() {
  options_.followSince = static_cast<std::int64_t>(std::time(nullptr));
  options_.followFromRun = FirstRunOf(options_);
  Say("following " + Counted(logs_.names().size(), "log") + ", written every " + Counted(interval_.count(), "second") +
      (watch_.polling() ? ", looked at every second" : ", watched with inotify"));
  logs_.Look();
  Runs(true, "(the start)");
  notice_.Ready();
  for (;;) {
    const bool lookAtLogs = !changed_ || Clock::now() >= nextLook_;
    int wait = !changed_ ? -1 : MillisecondsUntil(lookAtLogs ? due_ : std::min(due_, nextLook_));
    const int alive = notice_.AliveEvery();
    if (alive > 0 && (wait < 0 || wait > alive)) wait = alive;
    const LogWatch::Event event = watch_.Wait(wait, lookAtLogs);
    notice_.Alive();
    if (event == LogWatch::kStop) {
      notice_.Stopping();
      logs_.Look();
      Runs(false, "(stopping)");
      if (leaveAtExit_) memory_.LeaveAtExit();
      return alerted_ ? kAlertStatus : 0;
    }
    if (event == LogWatch::kLookAgain) {
      logs_.Look();
      TryRuns("(after SIGHUP)");
      continue;
    }
    if (event == LogWatch::kLogs || watch_.polling()) Look();
    if (changed_ && Clock::now() >= due_) TryRuns("(the logs grew)");
  }
}

}  // namespace

int FollowLogs(const RunOptions& options, std::ostream& out, std::ostream& err) {
  Follower follower(options, out, err);
  return follower.Go();
}
