#include "app/files/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <streambuf>
#include <system_error>

#include "app/files/WriterThreadBuffer.h"
#include "host/HostError.h"

namespace {

std::string Why(int error) { return std::strerror(error); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives up the descriptor, which the caller then closes.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A stream buffer over a descriptor that remembers the first failure
// instead of throwing through the stream.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Flush() ? 0 : -1; }

  // A piece as large as the buffer goes to the file directly, not through
  // the buffer.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n < static_cast<std::streamsize>(sizeof buffer_)) return std::streambuf::xsputn(s, n);
    if (!Flush() || !WriteAll(s, static_cast<std::size_t>(n))) return 0;
    return n;
  }

 private:
  bool Flush() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    return WriteAll(buffer_, n);
  }

  bool WriteAll(const char* p, std::size_t n) {
    if (error_ == 0) error_ = WriteAllTo(fd_, p, n);
    return error_ == 0;
  }

  int fd_;
  int error_ = 0;
  char buffer_[1 << 16];
};

void SyncFolder(const std::string& folder) {
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());  // best effort: not every file system allows it
}

const char kTemporaryMark[] = ".tarnwell-";

// ".NAME.tarnwell-" beside NAME: what every temporary file of NAME starts with.
std::string TemporaryStart(const std::string& path) {
  return FolderOf(path) + "/." + BaseNameOf(path) + kTemporaryMark;
}

// The new file takes the old one's mode, and its owner and group as far as
// this run may give them; a new file gets `permissions`.
void TakePermissions(int fd, const std::string& path, Permissions permissions) {
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    ::fchmod(fd, old.st_mode & 07777);
    return;
  }
  if (permissions == Permissions::kPrivate) {
    ::fchmod(fd, 0600);
    return;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

// Keeps the current content of `path` at `backup`, replacing an older
// backup atomically. A missing `path` needs no backup.
void KeepBackup(const std::string& path, const std::string& backup, const std::string& what) {
  const std::string staging = TemporaryStart(backup) + "link";
  ::unlink(staging.c_str());
  if (::link(path.c_str(), staging.c_str()) != 0) {
    if (errno == ENOENT) return;
    throw HostError("cannot keep a backup of " + what + " " + path + " at " + backup + ": " + Why(errno));
  }
  if (::rename(staging.c_str(), backup.c_str()) != 0) {
    const int error = errno;
    ::unlink(staging.c_str());
    throw HostError("cannot keep a backup of " + what + " " + path + " at " + backup + ": " + Why(error));
  }
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string start = "." + BaseNameOf(path) + kTemporaryMark;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, start.size(), start) != 0) continue;
    const std::string candidate = folder + "/" + name;
    // A file that a run is writing is locked by that run; what is not
    // locked, and is a regular file, was left by a run that was killed.
    Descriptor fd(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened, named;
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::lstat(candidate.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
      continue;
    }
    if (::unlink(candidate.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

void WriteToDescriptor(int fd, const std::string& name, const std::function<void(std::ostream&)>& write,
                       const std::string& what) {
  DescriptorBuffer buffer(fd);
  std::ostream os(&buffer);
  write(os);
  os.flush();
  if (buffer.error() != 0) throw HostError("cannot write " + what + " to " + name + ": " + Why(buffer.error()));
  if (!os) throw HostError("cannot write " + what + " to " + name);
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, const std::string& what) {
  bytes.clear();
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return false;
    throw HostError("cannot open " + what + " " + path + ": " + Why(errno));
  }
  struct stat info;
  const bool known = ::fstat(fd.get(), &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    throw HostError("cannot read " + what + " " + path + ": it is a folder");
  }
  // Read straight into room for the size the file has now, and one byte
  // more, by which a file that grew meanwhile shows it: a large state then
  // takes one block of fresh memory, not the series a growing buffer goes
  // through, each one a copy and the kernel's page faults.
  const std::size_t expected =
      known && S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::size_t size = 0;
  bytes.resize(expected + 1);
  for (;;) {
    if (size == bytes.size()) bytes.resize(bytes.size() + std::max<std::size_t>(bytes.size(), 1 << 16));
    const ssize_t got = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw HostError("cannot read " + what + " " + path + ": " + Why(errno));
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes.resize(size);
  return true;
}

void ReplaceFileAtomically(const std::string& path, std::vector<unsigned char> bytes, const std::string& what,
                           const std::string& backup, Permissions permissions) {
  std::vector<std::vector<unsigned char>> pieces;
  pieces.push_back(std::move(bytes));
  ReplaceFileAtomically(path, std::move(pieces), what, backup, permissions);
}

void ReplaceFileAtomically(const std::string& path, std::vector<std::vector<unsigned char>> pieces,
                           const std::string& what, const std::string& backup, Permissions permissions) {
  StagedFile file(path, what, Durability::kSynced, permissions);
  file.Write(std::move(pieces));
  file.Commit(backup);
}

void ReplaceFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                           const std::string& what, Durability durability, const std::string& backup,
                           Permissions permissions) {
  StagedFile file(path, what, durability, permissions);
  file.Write(write);
  file.Commit(backup);
}

StagedFile::StagedFile(const std::string& path, const std::string& what, Durability durability, Permissions permissions)
    : path_(path), what_(what), durability_(durability), temporary_(TemporaryStart(path) + "XXXXXX") {
  // A file size limit would otherwise end the process with SIGXFSZ, half-way
  // through the temporary file; ignored, the write fails with EFBIG.
  std::signal(SIGXFSZ, SIG_IGN);
  fd_ = ::mkstemp(&temporary_[0]);
  if (fd_ < 0) {
    throw HostError("cannot write " + what_ + " " + path_ + ": cannot create a temporary file in " + FolderOf(path_) +
                    ": " + Why(errno));
  }
  // Locked until it is renamed or removed; the second descriptor keeps the
  // lock once the one written through is closed.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  lockFd_ = ::dup(fd_);
  TakePermissions(fd_, path_, permissions);
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporary_.c_str());
  if (lockFd_ >= 0) ::close(lockFd_);
}

void StagedFile::Write(const std::function<void(std::ostream&)>& write) {
  Descriptor fd(fd_);
  fd_ = -1;  // closed here, whatever happens
  {
    // The file is written on a thread of its own while `write` makes the
    // content; where no thread can be started, as it is made.
    std::unique_ptr<WriterThreadBuffer> threaded;
    try {
      threaded = std::make_unique<WriterThreadBuffer>(fd.get());
    } catch (const std::system_error&) {
    }
    DescriptorBuffer direct(fd.get());
    std::ostream os(threaded ? static_cast<std::streambuf*>(threaded.get()) : &direct);
    write(os);
    os.flush();
    const int error = threaded ? threaded->Finish() : direct.error();
    if (error != 0) throw HostError("cannot write " + what_ + " " + path_ + ": " + Why(error));
    if (!os) throw HostError("cannot write " + what_ + " " + path_);
  }
  Finish(fd.Release());
}

void StagedFile::Write(std::vector<std::vector<unsigned char>> pieces) {
  Descriptor fd(fd_);
  fd_ = -1;  // closed here, whatever happens
  for (std::vector<unsigned char>& piece : pieces) {
    const int error = WriteAllTo(fd.get(), reinterpret_cast<const char*>(piece.data()), piece.size());
    std::vector<unsigned char>().swap(piece);
    if (error != 0) throw HostError("cannot write " + what_ + " " + path_ + ": " + Why(error));
  }
  Finish(fd.Release());
}

// Closes `fd` whatever happens.
void StagedFile::Finish(int fd) {
  if (durability_ == Durability::kSynced && ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    throw HostError("cannot write " + what_ + " " + path_ + ": " + Why(error));
  }
  if (::close(fd) != 0) throw HostError("cannot write " + what_ + " " + path_ + ": " + Why(errno));
  written_ = true;
}

void StagedFile::Commit(const std::string& backup) {
  // Never put a file in place that was not written whole.
  if (!written_) throw HostError("cannot replace " + what_ + " " + path_ + ": its new content was not written");
  if (!backup.empty()) KeepBackup(path_, backup, what_);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw HostError("cannot replace " + what_ + " " + path_ + ": " + Why(errno));
  }
  committed_ = true;
  ::close(lockFd_);
  lockFd_ = -1;
  if (durability_ == Durability::kSynced) SyncFolder(FolderOf(path_));
}
