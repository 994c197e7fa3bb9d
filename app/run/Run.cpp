/*
 * Takes a run through the stages of RunStages to its exit status, for logs or, with `merge`, for
 * servers' states. Either way one Loaded and one ReadResult pass from stage to stage, and the
 * future from Store goes to WritePage before Finish is called.
 */
#include "app/run/Run.h"

#include <unistd.h>

#include <climits>
#include <future>
#include <utility>

#include "app/files/FileIO.h"
#include "app/run/RunStages.h"
#include "host/HostError.h"

std::string DefaultModulePath() {
  char self[PATH_MAX];
  // readlink adds no terminator. The byte held back leaves room for it: with a PATH_MAX of 4096, n
  // is at most 4095, the last index.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) throw HostError("cannot find the program's own location to load the plug-in; use --plugin");
  self[n] = '\0';
  return FolderOf(self) + "/" + TARNWELL_MODULE_RELATIVE;
}

namespace {

// The servers' states of the inputs merged into one report, and into one
// state when one is named.
int MergeTarnwell(const RunOptions& options, std::ostream& out, std::ostream& err) {
  RunStages run(options, out, err);
  RunStages::Loaded loaded;
  RunStages::ReadResult counted = run.LoadMerged(loaded);
  std::future<void> stored = run.Store(loaded, counted);
  const RunStages::Rows rows = run.WritePage(loaded, counted, std::move(stored));
  return run.Finish(loaded, counted, rows);
}

}  // namespace

int RunTarnwell(const RunOptions& options, std::ostream& out, std::ostream& err, RunMemory* memory) {
  // A merge leaves before the check for inputs below, and without `memory`.
  if (options.merge) return MergeTarnwell(options, out, err);
  if (options.inputs.empty()) throw HostError("no input given; name one or more log files, or - for standard input");
  RunStages run(options, out, err, memory);
  RunStages::Loaded loaded;
  run.Load(loaded);
  RunStages::ReadResult counted = run.Read(loaded);
  // Must come before Store: a run that ends here has started no store and holds no future.
  if (run.NothingNew(loaded, counted)) {
    return run.FinishUnchanged(loaded, counted);
  }
  std::future<void> stored = run.Store(loaded, counted);
  const RunStages::Rows rows = run.WritePage(loaded, counted, std::move(stored));
  return run.Finish(loaded, counted, rows);
}
