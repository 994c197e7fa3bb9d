#ifndef TARNWELL_APP_RUN_FOLLOW_H_
#define TARNWELL_APP_RUN_FOLLOW_H_

#include <ostream>

#include "app/run/RunOptions.h"

// --follow: the program keeps running on its logs. It holds the state's
// lock all the while, and whenever the logs changed, at most every
// `options.followSeconds` seconds, makes a run of its own (RunTarnwell, the
// same ledger and the same writes as a batch run) over what they got. A
// run goes on with the tables the one before counted with, rather than
// restoring them from the state that run stored, for as long as the file
// is still that one (RunMemory). Every store is one a later batch run or
// follow goes on from, so a follow killed loses only what it read since
// its last store, and the next run reads that again. After each store it says so on `err` in a line that
// begins "tarnwell: follow: stored" and ends with why, in brackets: "(the
// start)", "(the logs grew)", "(after SIGHUP)" or "(stopping)" (unless
// options.quiet), which a supervisor or a test may wait for.
//
// SIGTERM and SIGINT end it after a last run, whose page no longer says it
// is live (0); SIGHUP makes it look at the logs' names and run at once.
// Throws HostError when its first run fails (nothing is then written),
// or its last; a run between that fails, also one that refuses a file
// changed since the first, is told on `err` and made again at the next
// interval.
int FollowLogs(const RunOptions& options, std::ostream& out, std::ostream& err);

#endif  // TARNWELL_APP_RUN_FOLLOW_H_
