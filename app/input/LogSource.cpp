#include "app/input/LogSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "app/files/Env.h"
#include "app/input/Inflater.h"
#include "host/HostError.h"

namespace {

// What one refill of the compressed input asks for.
const std::size_t kCompressedBlock = 128 << 10;

// An open descriptor and the bytes read from it; the first bytes can be
// looked at before they are read.
class RawFile {
 public:
  RawFile(const std::string& path, const std::string& name) : name_(name) {
    Env& env = Env::Get();
    fd_ = path == "-" ? env.Dup(0) : env.Open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw HostError("cannot open input " + name_ + ": " + std::strerror(errno));
    if (env.Fstat(fd_, &info_) != 0) {
      const int error = errno;
      env.Close(fd_);
      throw HostError("cannot open input " + name_ + ": " + std::strerror(error));
    }
    if (S_ISDIR(info_.st_mode)) {
      env.Close(fd_);
      throw HostError("cannot read input " + name_ + ": it is a folder");
    }
  }
  ~RawFile() { Env::Get().Close(fd_); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  const std::string& name() const { return name_; }
  int fd() const { return fd_; }
  bool Regular() const { return S_ISREG(info_.st_mode); }
  std::uint64_t bytes() const { return bytes_; }

  // The first `n` bytes (fewer when the file is shorter), still to be read.
  const std::string& Peek(std::size_t n) {
    while (head_.size() < n) {
      char b[8];
      const std::size_t got = ReadDirect(b, std::min(sizeof b, n - head_.size()));
      if (got == 0) break;
      head_.append(b, got);
    }
    return head_;
  }

  std::size_t Read(char* to, std::size_t room) {
    if (room == 0) return 0;
    if (headAt_ < head_.size()) {
      const std::size_t n = std::min(room, head_.size() - headAt_);
      std::memcpy(to, head_.data() + headAt_, n);
      headAt_ += n;
      return n;
    }
    return ReadDirect(to, room);
  }

  std::uint64_t Size() const {
    struct stat now;
    if (Env::Get().Fstat(fd_, &now) != 0) throw HostError("cannot read input " + name_ + ": " + std::strerror(errno));
    return static_cast<std::uint64_t>(now.st_size);
  }

  void SeekTo(std::uint64_t offset) {
    if (Env::Get().Lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      throw HostError("cannot read input " + name_ + ": " + std::strerror(errno));
    }
    head_.clear();
    headAt_ = 0;
  }

 private:
  std::size_t ReadDirect(char* to, std::size_t room) {
    const std::size_t want = std::min<std::size_t>(room, SSIZE_MAX);
    Env& env = Env::Get();
    for (;;) {
      const ssize_t got = env.Read(fd_, to, want);
      if (got >= 0) {
        bytes_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) throw HostError("cannot read input " + name_ + ": " + std::strerror(errno));
    }
  }

  std::string name_;
  int fd_ = -1;
  struct stat info_;
  std::string head_;
  std::size_t headAt_ = 0;
  std::uint64_t bytes_ = 0;
};

class PlainSource : public LogInput::Source {
 public:
  explicit PlainSource(std::unique_ptr<RawFile> file) : file_(std::move(file)) {}

  std::size_t Read(char* to, std::size_t room) override { return file_->Read(to, room); }
  std::uint64_t RawBytes() const override { return file_->bytes(); }
  bool Compressed() const override { return false; }
  int Descriptor() const override { return file_->fd(); }
  bool Seekable() const override { return file_->Regular(); }
  std::uint64_t Size() const override { return file_->Size(); }
  void SeekTo(std::uint64_t offset) override { file_->SeekTo(offset); }

 private:
  std::unique_ptr<RawFile> file_;
};

// Decompresses gzip members one after another, with the build's inflater.
// Only another member may follow a member: other bytes there are damage,
// not a log's content.
class GzipSource : public LogInput::Source {
 public:
  explicit GzipSource(std::unique_ptr<RawFile> file)
      : file_(std::move(file)), in_(new unsigned char[kCompressedBlock]), inflater_(MakeInflater(file_->name())) {
    flow_.in = in_.get();
  }

  std::uint64_t RawBytes() const override { return file_->bytes(); }
  bool Compressed() const override { return true; }
  int Descriptor() const override { return file_->fd(); }

  std::size_t Read(char* to, std::size_t room) override {
    if (ended_ || room == 0) return 0;
    flow_.out = reinterpret_cast<unsigned char*>(to);
    flow_.outLeft = room;
    while (flow_.outLeft > 0 && !ended_) Step();
    return room - flow_.outLeft;
  }

 private:
  // One call of the inflater, with input for it.
  void Step() {
    if (memberEnded_) {
      if (!Fill(1)) {
        ended_ = true;
        return;
      }
      // gzip's two magic bytes start every member.
      if (!Fill(2) || flow_.in[0] != 0x1f || flow_.in[1] != 0x8b) {
        Fail("bytes that are not a gzip member follow the compressed data");
      }
      inflater_->Reset();
      memberEnded_ = false;
    }
    if (flow_.inLeft == 0 && !Fill(1)) Fail("the compressed data is cut short");
    std::string why;
    switch (inflater_->Inflate(flow_, why)) {
      case Inflater::kGoOn:
        return;
      case Inflater::kMemberEnd:
        memberEnded_ = true;
        return;
      case Inflater::kDamaged:
        Fail(why);
    }
  }

  // Makes at least `n` bytes of compressed input available; false when the
  // file ends before.
  bool Fill(std::size_t n) {
    if (flow_.inLeft >= n) return true;
    if (flow_.inLeft > 0) std::memmove(in_.get(), flow_.in, flow_.inLeft);
    flow_.in = in_.get();
    while (flow_.inLeft < n) {
      const std::size_t got =
          file_->Read(reinterpret_cast<char*>(in_.get()) + flow_.inLeft, kCompressedBlock - flow_.inLeft);
      if (got == 0) return false;
      flow_.inLeft += got;
    }
    return true;
  }

  // The damage, at the byte of the file of the next compressed byte the
  // inflater would take.
  [[noreturn]] void Fail(const std::string& why) const {
    const std::uint64_t at = file_->bytes() - flow_.inLeft;
    throw HostError("cannot read input " + file_->name() + ": " + why + " at byte " + std::to_string(at) +
                    " of the file");
  }

  std::unique_ptr<RawFile> file_;
  std::unique_ptr<unsigned char[]> in_;
  std::unique_ptr<Inflater> inflater_;
  Inflater::Flow flow_;
  bool memberEnded_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<LogInput::Source> OpenLogSource(const std::string& path, const std::string& name, bool& regular,
                                                std::uint64_t& size) {
  std::unique_ptr<RawFile> file(new RawFile(path, name));
  regular = file->Regular();
  size = regular ? file->Size() : 0;
  const std::string& head = file->Peek(2);
  if (head.size() == 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b) {
    return std::unique_ptr<LogInput::Source>(new GzipSource(std::move(file)));
  }
  return std::unique_ptr<LogInput::Source>(new PlainSource(std::move(file)));
}
