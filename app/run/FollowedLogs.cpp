/*
 * Holds each followed file open by descriptor, identified by device and inode, so a rotation does
 * not cut off what a server still writes to it. A round is Look, Next, the runs over its inputs,
 * then AfterRuns. Look adds to held_; Next notes for each entry whether a name, a new path or only
 * the descriptor reaches it; AfterRuns closes or keeps it by those notes. Signature gives a string
 * to compare between rounds.
 */
#include "app/run/FollowedLogs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "app/files/Env.h"

namespace {

// The part of a name up to its last slash, which a name in the same
// folder begins with too; empty for a name in the current folder.
std::string FolderPart(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A gzip file is written whole, by whoever compressed it: nothing is ever
// appended to it that its name did not show.
bool IsGzip(int fd) {
  unsigned char magic[2] = {0, 0};
  return Env::Get().Pread(fd, magic, sizeof magic, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

std::uint64_t SizeOf(int fd) {
  struct stat info;
  // A failed fstat counts as size 0, which AfterRuns takes as a change unless the size was 0
  // before.
  return Env::Get().Fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

FollowedLogs::FollowedLogs(std::vector<std::string> names, std::vector<std::string> own)
    : names_(std::move(names)), own_(std::move(own)) {}

bool FollowedLogs::Own(const struct stat& opened) const {
  for (const std::string& path : own_) {
    struct stat info;
    if (Env::Get().Stat(path, &info) == 0 && info.st_dev == opened.st_dev && info.st_ino == opened.st_ino) return true;
  }
  return false;
}

FollowedLogs::~FollowedLogs() {
  for (Held& held : held_) Close(held);
}

void FollowedLogs::Close(Held& held) {
  if (held.fd >= 0) Env::Get().Close(held.fd);
  held.fd = -1;
}

void FollowedLogs::Look() {
  Env& env = Env::Get();
  for (const std::string& name : names_) {
    struct stat info;
    if (env.Stat(name, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    bool open = false;
    // An open descriptor keeps the inode number from being reused, so a match is the same file,
    // even after a rename or through two names.
    for (const Held& held : held_) open = open || (held.dev == info.st_dev && held.ino == info.st_ino);
    if (open) continue;
    Held held;
    // The name may have become a FIFO since the stat; O_NONBLOCK keeps the open from hanging on
    // it.
    held.fd = env.Open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Gone again, or replaced since: the next look takes what is there.
    if (held.fd < 0) continue;
    struct stat opened;
    // Checked on the descriptor, because the name may by now lead elsewhere than when it was
    // statted.
    if (env.Fstat(held.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || Own(opened)) {
      Close(held);
      continue;
    }
    held.dev = opened.st_dev;
    held.ino = opened.st_ino;
    held.name = name;
    held.folder = FolderPart(name);
    held.sizeAtRuns = static_cast<std::uint64_t>(opened.st_size);
    held_.push_back(std::move(held));
  }
}

std::string FollowedLogs::Signature() const {
  Env& env = Env::Get();
  std::string signature;
  for (const std::string& name : names_) {
    struct stat info;
    if (env.Stat(name, &info) != 0) {
      signature += "-;";
      continue;
    }
    signature += std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) +
                 ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ";";
  }
  for (const Held& held : held_) {
    struct stat info;
    // A deletion shows here as the link count falling, say from 1 to 0, even when the size stays
    // the same.
    if (env.Fstat(held.fd, &info) == 0) signature += std::to_string(info.st_size) + "/" + std::to_string(info.st_nlink);
    signature += ";";
  }
  return signature;
}

bool FollowedLogs::AtAName(const Held& held) const {
  Env& env = Env::Get();
  for (const std::string& name : names_) {
    struct stat info;
    if (env.Stat(name, &info) == 0 && info.st_dev == held.dev && info.st_ino == held.ino) return true;
  }
  return false;
}

std::string FollowedLogs::FindInFolder(const Held& held) {
  DIR* folder = ::opendir(held.folder.empty() ? "." : held.folder.c_str());
  if (folder == nullptr) return std::string();
  std::string found;
  while (const dirent* entry = ::readdir(folder)) {
    // The entry's inode number spares a stat of the other files; it says nothing of the device, so
    // the stat below confirms both.
    if (entry->d_ino != held.ino) continue;
    const std::string path = held.folder + entry->d_name;
    struct stat info;
    if (Env::Get().Stat(path, &info) == 0 && info.st_dev == held.dev && info.st_ino == held.ino) {
      found = path;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

FollowedLogs::Inputs FollowedLogs::Next() {
  Inputs inputs;
  for (Held& held : held_) {
    held.path.clear();
    held.gone = false;
    if (AtAName(held)) continue;
    struct stat info;
    const bool linked = Env::Get().Fstat(held.fd, &info) == 0 && info.st_nlink > 0;
    if (linked) held.path = FindInFolder(held);
    if (!held.path.empty()) {
      inputs.present.push_back(held.path);
      continue;
    }
    // Set before the gzip test, so AfterRuns closes a compressed file too, though nothing of it is
    // read.
    held.gone = true;
    if (IsGzip(held.fd)) continue;
    // This path works only while the descriptor is open, so the runs must be done with it before
    // AfterRuns.
    const std::string path = "/proc/self/fd/" + std::to_string(held.fd);
    inputs.gone.push_back(path);
    inputs.goneNames[path] = held.name;
  }
  Env& env = Env::Get();
  for (const std::string& name : names_) {
    struct stat info;
    if (env.Stat(name, &info) == 0 && S_ISREG(info.st_mode)) inputs.present.push_back(name);
  }
  return inputs;
}

void FollowedLogs::AfterRuns() {
  std::vector<Held> kept;
  for (Held& held : held_) {
    const std::uint64_t size = SizeOf(held.fd);
    const bool grew = size != held.sizeAtRuns;
    held.sizeAtRuns = size;
    // One that left its name while the runs read it may have got the
    // server's last lines after they did: the next runs read it on.
    const bool renamed = !held.path.empty();
    // A renamed file of 1000 bytes that has 1200 after the runs is kept, with 1200 as its new
    // mark; still 1200 after the next runs, it is closed.
    if (held.gone || (renamed && !grew)) {
      Close(held);
      continue;
    }
    // Held has no destructor that closes, so moving it hands the descriptor on still open.
    kept.push_back(std::move(held));
  }
  held_ = std::move(kept);
}
