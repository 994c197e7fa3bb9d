/*
 * Opens a log file, pipe or standard input and hands out its content as bytes, decompressing it
 * when its first two bytes are gzip's. OpenLogSource opens a RawFile, peeks at those bytes and
 * moves the file into the source that fits. The sources read through RawFile::Read, which gives
 * the peeked bytes back first, so the check also works on a pipe that cannot be rewound. In a gzip
 * source, Read repeats Step until the caller's buffer is full or the file ends, and Step takes
 * compressed bytes from a buffer that Fill keeps supplied across member boundaries. The build
 * picks the zlib or the ISA-L class; both follow this same plan.
 */
#include "app/input/LogSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "host/HostError.h"

#ifdef TARNWELL_WITH_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

// What one refill of the compressed input asks for.
const std::size_t kCompressedBlock = 128 << 10;

// An open descriptor and the bytes read from it; the first bytes can be
// looked at before they are read.
class RawFile {
 public:
  RawFile(const std::string& path, const std::string& name) : name_(name) {
    // Standard input is duplicated so that the destructor closes the copy and leaves descriptor 0
    // open.
    fd_ = path == "-" ? ::dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw HostError("cannot open input " + name_ + ": " + std::strerror(errno));
    if (::fstat(fd_, &info_) != 0) {
      // close may overwrite errno, so the value for the message is saved first.
      const int error = errno;
      ::close(fd_);
      throw HostError("cannot open input " + name_ + ": " + std::strerror(error));
    }
    // Opening a folder read-only succeeds on POSIX systems, so it has to be refused here. The
    // descriptor is closed by hand because a constructor that throws does not run the destructor.
    if (S_ISDIR(info_.st_mode)) {
      ::close(fd_);
      throw HostError("cannot read input " + name_ + ": it is a folder");
    }
  }
  ~RawFile() { ::close(fd_); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  const std::string& name() const { return name_; }
  int fd() const { return fd_; }
  bool Regular() const { return S_ISREG(info_.st_mode); }
  // Counts bytes as they leave the descriptor, so peeked bytes count before Read hands them out.
  // SeekTo does not take anything back from it.
  std::uint64_t bytes() const { return bytes_; }

  // The first `n` bytes (fewer when the file is shorter), still to be read.
  const std::string& Peek(std::size_t n) {
    // A pipe may deliver a single byte at a time, so one read is not enough to conclude that the
    // file is shorter than `n`.
    while (head_.size() < n) {
      char b[8];
      const std::size_t got = ReadDirect(b, std::min(sizeof b, n - head_.size()));
      if (got == 0) break;
      head_.append(b, got);
    }
    return head_;
  }

  // Hands out what Peek kept before touching the descriptor again. The two are not joined in one
  // call: after Peek(2), a Read with room for 4096 returns 2, and the next one reads on from the
  // file. A short result is therefore not the end; only 0 is, when `room` is not 0.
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
    // Asked anew rather than taken from info_, which holds the size at opening, because a log may
    // have grown since.
    struct stat now;
    if (::fstat(fd_, &now) != 0) throw HostError("cannot read input " + name_ + ": " + std::strerror(errno));
    return static_cast<std::uint64_t>(now.st_size);
  }

  void SeekTo(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      throw HostError("cannot read input " + name_ + ": " + std::strerror(errno));
    }
    // Peeked bytes left here would be handed out ahead of the content at the new offset.
    head_.clear();
    headAt_ = 0;
  }

 private:
  std::size_t ReadDirect(char* to, std::size_t room) {
    // POSIX leaves a read of more than SSIZE_MAX bytes to the implementation.
    const std::size_t want = std::min<std::size_t>(room, SSIZE_MAX);
    for (;;) {
      const ssize_t got = ::read(fd_, to, want);
      if (got >= 0) {
        bytes_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
      }
      // A signal that interrupts the read before any byte arrives is no failure; the loop asks
      // again.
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
  // Pipes and terminals are read by this class too, but only a regular file can be sought.
  bool Seekable() const override { return file_->Regular(); }
  std::uint64_t Size() const override { return file_->Size(); }
  void SeekTo(std::uint64_t offset) override { file_->SeekTo(offset); }

 private:
  std::unique_ptr<RawFile> file_;
};

// A compressed input's damage, at the byte of the file where it starts.
[[noreturn]] void FailAt(const RawFile& file, const std::string& why, std::uint64_t at) {
  throw HostError("cannot read input " + file.name() + ": " + why + " at byte " + std::to_string(at) + " of the file");
}

// Decompresses gzip members one after another. Only another member may
// follow a member: other bytes there are damage, not a log's content.
class GzipSource : public LogInput::Source {
 public:
  explicit GzipSource(std::unique_ptr<RawFile> file)
      : file_(std::move(file)), in_(new unsigned char[kCompressedBlock]) {
    // zlib needs the allocator fields set before it starts; null ones select its own malloc and
    // free. The zeroed avail_in makes the first Step fill the buffer.
    std::memset(&z_, 0, sizeof z_);
    const int rc = inflateInit2(&z_, 16 + MAX_WBITS);  // gzip wrapper only
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw HostError("cannot read input " + file_->name() + ": zlib cannot start");
  }
  ~GzipSource() override { inflateEnd(&z_); }

  std::uint64_t RawBytes() const override { return file_->bytes(); }
  bool Compressed() const override { return true; }
  int Descriptor() const override { return file_->fd(); }

  std::size_t Read(char* to, std::size_t room) override {
    if (ended_ || room == 0) return 0;
    z_.next_out = reinterpret_cast<unsigned char*>(to);
    // zlib counts room in a uInt, so a larger buffer is filled only in part and the caller's next
    // Read goes on.
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
    const uInt wanted = z_.avail_out;
    while (z_.avail_out > 0 && !ended_) Step();
    return wanted - z_.avail_out;
  }

 private:
  // One call of inflate, with input for it.
  void Step() {
    if (memberEnded_) {
      // The file may end only here, between members; an end inside one is reported as cut short
      // below.
      if (!Fill(1)) {
        ended_ = true;
        return;
      }
      // gzip's two magic bytes start every member.
      if (!Fill(2) || z_.next_in[0] != 0x1f || z_.next_in[1] != 0x8b) {
        Fail("bytes that are not a gzip member follow the compressed data", Consumed());
      }
      // The reset keeps the allocated state and leaves next_in and avail_in alone, so the new
      // member's bytes already in the buffer are still read.
      inflateReset(&z_);
      memberEnded_ = false;
    }
    if (z_.avail_in == 0 && !Fill(1)) Fail("the compressed data is cut short", Consumed());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    switch (rc) {
      case Z_OK:
        return;
      case Z_STREAM_END:
        memberEnded_ = true;
        return;
      case Z_BUF_ERROR:
        // No progress with the input used up is not damage: the next Step refills the buffer or
        // finds the file cut short.
        if (z_.avail_in == 0) return;
        break;  // wants more input
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:
        break;
    }
    Fail(std::string("damaged compressed data") + (z_.msg ? std::string(" (") + z_.msg + ")" : ""), Consumed());
  }

  // Makes at least `n` bytes of compressed input available; false when the
  // file ends before.
  bool Fill(std::size_t n) {
    if (z_.avail_in >= n) return true;
    // The unread bytes move to the front so that `n` bytes lie side by side. With one byte left at
    // the buffer's end, Fill(2) moves it to index 0 and reads up to 131071 more behind it. `n`
    // must not exceed kCompressedBlock, or the zero room left would look like the end of the file.
    if (z_.avail_in > 0) std::memmove(in_.get(), z_.next_in, z_.avail_in);
    z_.next_in = in_.get();
    while (z_.avail_in < n) {
      const std::size_t got =
          file_->Read(reinterpret_cast<char*>(in_.get()) + z_.avail_in, kCompressedBlock - z_.avail_in);
      if (got == 0) return false;
      z_.avail_in += static_cast<uInt>(got);
    }
    return true;
  }

  // Offset in the file of the next compressed byte inflate would take.
  std::uint64_t Consumed() const { return file_->bytes() - z_.avail_in; }

  [[noreturn]] void Fail(const std::string& why, std::uint64_t at) const { FailAt(*file_, why, at); }

  std::unique_ptr<RawFile> file_;
  std::unique_ptr<unsigned char[]> in_;
  z_stream z_;
  // False at first, so the first member goes straight to inflate, which checks its header itself.
  bool memberEnded_ = false;
  bool ended_ = false;
};

#ifdef TARNWELL_WITH_ISAL
// The same with Intel's ISA-L (igzip), which inflates two to three times
// as fast as zlib: every member's header read, its CRC-32 and length
// checked, the same errors at the same bytes.
class IsalGzipSource : public LogInput::Source {
 public:
  explicit IsalGzipSource(std::unique_ptr<RawFile> file)
      : file_(std::move(file)), in_(new unsigned char[kCompressedBlock]), state_(new inflate_state) {
    isal_inflate_init(state_.get());
    // Makes ISA-L read the gzip header and check the trailer, as the window bits do for zlib.
    state_->crc_flag = ISAL_GZIP;
    state_->next_in = in_.get();
    state_->avail_in = 0;
  }

  std::uint64_t RawBytes() const override { return file_->bytes(); }
  bool Compressed() const override { return true; }
  int Descriptor() const override { return file_->fd(); }

  std::size_t Read(char* to, std::size_t room) override {
    if (ended_ || room == 0) return 0;
    state_->next_out = reinterpret_cast<std::uint8_t*>(to);
    state_->avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(room, UINT32_MAX));
    const std::uint32_t wanted = state_->avail_out;
    while (state_->avail_out > 0 && !ended_) Step();
    return wanted - state_->avail_out;
  }

 private:
  void Step() {
    inflate_state& s = *state_;
    if (memberEnded_) {
      if (!Fill(1)) {
        ended_ = true;
        return;
      }
      if (!Fill(2) || s.next_in[0] != 0x1f || s.next_in[1] != 0x8b) {
        Fail("bytes that are not a gzip member follow the compressed data", Consumed());
      }
      // A reset forgets where the input is.
      std::uint8_t* const next = s.next_in;
      const std::uint32_t left = s.avail_in;
      // Read works out its result from how far avail_out fell, so the output position and room
      // must come through the reset unchanged, like the input.
      std::uint8_t* const out = s.next_out;
      const std::uint32_t room = s.avail_out;
      isal_inflate_reset(&s);
      s.crc_flag = ISAL_GZIP;
      s.next_in = next;
      s.avail_in = left;
      s.next_out = out;
      s.avail_out = room;
      memberEnded_ = false;
    }
    if (s.avail_in == 0 && !Fill(1)) Fail("the compressed data is cut short", Consumed());
    const int rc = isal_inflate(&s);
    if (rc < 0) Fail(std::string("damaged compressed data (") + Reason(rc) + ")", Consumed());
    // The end of a member shows in the block state, not in a return code as with zlib.
    if (s.block_state == ISAL_BLOCK_FINISH) memberEnded_ = true;
  }

  static const char* Reason(int rc) {
    switch (rc) {
      case ISAL_INCORRECT_CHECKSUM:
        return "incorrect data or length check";
      case ISAL_INVALID_WRAPPER:
        return "incorrect header";
      case ISAL_UNSUPPORTED_METHOD:
        return "unknown compression method";
      case ISAL_INVALID_LOOKBACK:
        return "invalid distance too far back";
      case ISAL_INVALID_SYMBOL:
        return "invalid code";
      // Step calls this only for negative codes, so whatever is not named above is still an error.
      default:
        return "invalid block";
    }
  }

  bool Fill(std::size_t n) {
    inflate_state& s = *state_;
    if (s.avail_in >= n) return true;
    if (s.avail_in > 0) std::memmove(in_.get(), s.next_in, s.avail_in);
    s.next_in = in_.get();
    while (s.avail_in < n) {
      const std::size_t got =
          file_->Read(reinterpret_cast<char*>(in_.get()) + s.avail_in, kCompressedBlock - s.avail_in);
      if (got == 0) return false;
      s.avail_in += static_cast<std::uint32_t>(got);
    }
    return true;
  }

  // bytes() includes what still waits in the buffer. After 2 peeked bytes and a full block of
  // 131072 it is 131074; with 1000 waiting, the result is 130074.
  std::uint64_t Consumed() const { return file_->bytes() - state_->avail_in; }

  [[noreturn]] void Fail(const std::string& why, std::uint64_t at) const { FailAt(*file_, why, at); }

  std::unique_ptr<RawFile> file_;
  std::unique_ptr<unsigned char[]> in_;
  std::unique_ptr<inflate_state> state_;  // large (its tables): on the heap
  bool memberEnded_ = false;
  bool ended_ = false;
};
using GzipInflater = IsalGzipSource;
#else
using GzipInflater = GzipSource;
#endif

}  // namespace

// Tests the same macro as the GzipInflater alias, so the name told is that of the class
// OpenLogSource creates.
const char* GzipInflaterName() {
#ifdef TARNWELL_WITH_ISAL
  return "ISA-L (igzip)";
#else
  return "zlib";
#endif
}

std::unique_ptr<LogInput::Source> OpenLogSource(const std::string& path, const std::string& name, bool& regular,
                                                std::uint64_t& size) {
  std::unique_ptr<RawFile> file(new RawFile(path, name));
  regular = file->Regular();
  // For a gzip file this is the compressed size, comparable with RawBytes and not with the content
  // read.
  size = regular ? file->Size() : 0;
  const std::string& head = file->Peek(2);
  // Where char is signed, the byte 0x8b reads as -117 and would never equal 139 without the cast.
  // An input of no bytes or one byte is taken as plain.
  if (head.size() == 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b) {
    return std::unique_ptr<LogInput::Source>(new GzipInflater(std::move(file)));
  }
  return std::unique_ptr<LogInput::Source>(new PlainSource(std::move(file)));
}
