#include "app/run/RunPaths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "app/common/UsageError.h"
#include "app/files/Env.h"
#include "app/files/FileIO.h"
#include "app/input/LogInput.h"
#include "app/run/StateLock.h"
#include "app/state/StateFile.h"

namespace {

// As many links as the system itself follows.
const int kMaxLinks = 40;

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The absolute path of `path` with every link resolved, also for a file
// that does not exist yet (through its folder).
std::string Canonical(const std::string& path) {
  Env& env = Env::Get();
  std::string resolved;
  if (env.Realpath(path, resolved) == 0) return resolved;
  if (env.Realpath(FolderOf(path), resolved) == 0) return resolved + "/" + BaseNameOf(path);
  return path;
}

// What tells two paths apart as files.
struct Identity {
  explicit Identity(const std::string& path) : canonical(Canonical(path)) {
    struct stat info;
    exists = Env::Get().Stat(path, &info) == 0;
    if (exists) {
      device = info.st_dev;
      inode = info.st_ino;
    }
  }
  bool SameAs(const Identity& other) const {
    if (exists && other.exists) return device == other.device && inode == other.inode;
    return canonical == other.canonical;
  }

  std::string canonical;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

void CheckPageKind(const std::string& given, RunPaths& paths) {
  struct stat info;
  if (Env::Get().Stat(paths.page, &info) != 0) return;  // a new file
  if (S_ISREG(info.st_mode)) return;
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    paths.pageKind = RunPaths::kDirect;
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    throw UsageError("the report page " + given + " is a folder; name a file, such as " + given +
                     "/tarnwell-report.html");
  }
  throw UsageError("the report page " + given + " is " + KindOf(info.st_mode) +
                   "; name a regular file, a FIFO, "
                   "a character device or - for standard output");
}

void CheckStateKind(const std::string& given, const std::string& state) {
  struct stat info;
  if (Env::Get().Stat(state, &info) != 0 || S_ISREG(info.st_mode)) return;
  throw UsageError("state file " + given + " is " + KindOf(info.st_mode) +
                   ", not a regular file; name a file "
                   "that the counts can be kept in");
}

// The run's files other than the one being checked, with their roles.
std::vector<std::pair<std::string, std::string>> OtherFiles(const RunPaths& paths,
                                                            const std::vector<std::string>& inputs, bool withPage) {
  std::vector<std::pair<std::string, std::string>> others;
  for (const std::string& input : inputs) {
    if (input != "-") others.emplace_back("input", input);
  }
  if (withPage && paths.pageKind != RunPaths::kStandardOutput) others.emplace_back("report page", paths.page);
  if (!paths.state.empty()) {
    others.emplace_back("state file", paths.state);
    others.emplace_back("state file's backup", StateFile::BackupPath(paths.state));
    others.emplace_back("state file's lock", StateLock::LockPath(paths.state));
  }
  for (const auto& [role, path] :
       {std::make_pair("metrics file", &paths.metrics), std::make_pair("JSON file", &paths.json),
        std::make_pair("CSV file", &paths.csv), std::make_pair("summary file", &paths.summary)}) {
    if (!path->empty()) others.emplace_back(role, *path);
  }
  return others;
}

// Refuses `path` (the `role` the user gave as `given`) when it is one of
// `others`: replacing it would destroy that file.
void RefuseOneOf(const std::string& role, const std::string& given, const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>& others, const char* option) {
  const Identity identity(path);
  for (const auto& other : others) {
    if (identity.SameAs(Identity(other.second))) {
      throw UsageError("the " + role + " " + given + " is the same file as the " + other.first + " " + other.second +
                       "; writing there would destroy it. Name another file with " + option);
    }
  }
}

// The state, its backup and its lock are replaced or made: none of them
// may be an input (a state that a merge reads).
void RefuseStateAsInput(const std::string& given, const std::string& state, const std::vector<std::string>& inputs) {
  std::vector<std::pair<std::string, std::string>> others;
  for (const std::string& input : inputs) {
    if (input != "-") others.emplace_back("input", input);
  }
  RefuseOneOf("state file", given, state, others, "--state");
  RefuseOneOf("state file's backup", StateFile::BackupPath(given), StateFile::BackupPath(state), others, "--state");
  RefuseOneOf("state file's lock", StateLock::LockPath(given), StateLock::LockPath(state), others, "--state");
}

// The metrics, JSON and CSV files are replaced whole, as a program that
// reads them must find them: never standard output, a FIFO or a device,
// which the page may be. `role` names it ("metrics file"), `option` its
// option; `out` is where its path goes.
void CheckReplaced(const std::string& role, const char* option, const std::string& given, RunPaths& paths,
                   const std::vector<std::string>& inputs, std::string& out) {
  if (given == "-") {
    throw UsageError("the " + role +
                     " - is standard output, which it never goes to: it replaces a file whole, "
                     "as a program that reads it must find it; name a regular file");
  }
  const std::string path = FollowLinks(given);
  struct stat info;
  if (Env::Get().Stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    throw UsageError("the " + role + " " + given + " is " + KindOf(info.st_mode) +
                     "; name a regular file (it replaces a file whole, as a program that reads it must find it)");
  }
  RefuseOneOf(role, given, path, OtherFiles(paths, inputs, true), option);
  out = path;
}

}  // namespace

std::string WhyInputCannotBeOpened(const std::string& path) {
  if (path == "-") return std::string();
  Env& env = Env::Get();
  struct stat info;
  if (env.Access(path, R_OK) == 0) {
    if (env.Stat(path, &info) == 0 && S_ISDIR(info.st_mode)) LogInput probe(path);  // throws: a folder
    return std::string();
  }
  const int error = errno;
  // A typo, a log not rotated yet, a share not mounted, a mode that lets
  // this user read no more: nothing of it is read, so nothing is lost.
  if (error == ENOENT || error == ENOTDIR || error == EACCES) return std::strerror(error);
  LogInput probe(path);  // throws with the reason
  return std::string();
}

std::string FollowLinks(const std::string& path) {
  Env& env = Env::Get();
  std::string at = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info;
    if (env.Lstat(at, &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    std::unique_ptr<char[]> target(new char[PATH_MAX]);
    const ssize_t n = env.Readlink(at, target.get(), PATH_MAX);
    if (n <= 0 || n >= PATH_MAX) return at;
    const std::string next(target.get(), static_cast<std::size_t>(n));
    at = next[0] == '/' ? next : FolderOf(at) + "/" + next;
  }
  throw UsageError(path + " leads through more than " + std::to_string(kMaxLinks) +
                   " symbolic links (a loop?); name the file itself");
}

RunPaths RunPaths::Check(const std::string& pagePath, const std::string& statePath,
                         const std::vector<std::string>& inputs, const Replaced& replaced) {
  RunPaths paths;
  if (!statePath.empty()) {
    paths.state = FollowLinks(statePath);
    CheckStateKind(statePath, paths.state);
    RefuseStateAsInput(statePath, paths.state, inputs);
  }
  if (pagePath == "-") {
    paths.page = "-";
    paths.pageKind = kStandardOutput;
  } else {
    paths.page = FollowLinks(pagePath);
    CheckPageKind(pagePath, paths);
    RefuseOneOf("report page", pagePath, paths.page, OtherFiles(paths, inputs, false), "--output");
  }
  if (!replaced.metrics.empty())
    CheckReplaced("metrics file", "--metrics", replaced.metrics, paths, inputs, paths.metrics);
  if (!replaced.json.empty()) CheckReplaced("JSON file", "--json", replaced.json, paths, inputs, paths.json);
  if (!replaced.csv.empty()) CheckReplaced("CSV file", "--csv", replaced.csv, paths, inputs, paths.csv);
  if (!replaced.summary.empty()) {
    CheckReplaced("summary file", "--summary", replaced.summary, paths, inputs, paths.summary);
  }
  return paths;
}
