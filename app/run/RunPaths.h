#ifndef TARNWELL_APP_RUN_RUNPATHS_H_
#define TARNWELL_APP_RUN_RUNPATHS_H_

#include <string>
#include <vector>

// Where a run writes, worked out and checked before anything is read.
//
// A page or state path that is a symbolic link stands for the file it
// leads to: that file is replaced, beside it, and the link stays, so that a
// link and its target share one state lock. A page that is a FIFO or a
// character device (/dev/null, a terminal, a named pipe), or "-" for
// standard output, is written straight to it, never replaced. A folder, a
// block device or a socket is refused as a page, and a state that is not a
// regular file is refused. A page that is the same file as an input, the
// state, its backup or its lock is refused. Each refusal throws UsageError
// naming the paths.
struct RunPaths {
  enum PageKind {
    kReplaced,  // a regular file, or none yet: replaced atomically
    kDirect,    // a FIFO or a character device: written as it is
    kStandardOutput,
  };

  std::string page;  // the file written or replaced; "-" for standard output
  PageKind pageKind = kReplaced;
  std::string state;    // the state file replaced (empty without a state)
  std::string metrics;  // the metrics file replaced (empty for none)
  std::string json;     // the report as JSON, replaced (empty for none)
  std::string csv;      // the tables' rows as CSV, replaced (empty for none)
  std::string summary;  // the summary of what changed, replaced (empty for none or standard output)

  // The files a run replaces whole beside the page, as the options gave them.
  struct Replaced {
    std::string metrics, json, csv, summary;
  };

  // `statePath` empty: the run keeps no state; an empty path of `replaced`:
  // it writes no such file. Each of those, replaced like the state, must be
  // a regular file or none yet, and no other file of the run.
  static RunPaths Check(const std::string& pagePath, const std::string& statePath,
                        const std::vector<std::string>& inputs, const Replaced& replaced = Replaced());
};

// Why the input at `path` cannot be opened, when a run goes on without
// it: the system's reason ("No such file or directory", also for a link
// that leads nowhere; "Permission denied"). Empty when it can be opened,
// and for "-", standard input. Any other failure to open it, and an input
// that is a folder, throw HostError naming it: those stop the run.
std::string WhyInputCannotBeOpened(const std::string& path);

// The path that `path` leads to through symbolic links (the path itself
// when it is none); a link that leads nowhere gives where it points.
// Throws UsageError for a loop of links.
std::string FollowLinks(const std::string& path);

#endif  // TARNWELL_APP_RUN_RUNPATHS_H_
