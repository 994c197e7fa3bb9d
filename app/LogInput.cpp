/*
 * Reads a plain or gzip log through zlib into one buffer and hands out its lines as pointers into
 * that buffer. The bytes from begin_ to end_ are read but not yet passed; Fill moves them to the
 * front and reads more behind them, so a Line holds only until the next call that may fill. The
 * offset and the line number move when a line end is passed, when Skip sets them, or when
 * TakeLastLine accepts an unterminated line.
 */
#include "app/LogInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "host/HostError.h"

namespace {

const std::size_t kBlock = 1 << 20;

std::string Display(const std::string& path) { return path == "-" ? "standard input" : path; }

}  // namespace

LogInput::LogInput(const std::string& path, std::size_t maxLine)
    : name_(Display(path)),
      maxLine_(maxLine),
      gz_(nullptr),
      mayGrow_(false),
      begin_(0),
      end_(0),
      eof_(false),
      offset_(0),
      lineNumber_(0),
      pending_(0) {
  // Standard input is duplicated because gzclose closes the descriptor it was given; descriptor 0
  // itself stays open.
  const int fd = path == "-" ? ::dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot open input " + name_ + ": " + std::strerror(errno));
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw HostError("cannot read input " + name_ + ": it is a folder");
  }
  gzFile gz = gzdopen(fd, "rb");
  if (gz == nullptr) {
    ::close(fd);
    throw HostError("cannot open input " + name_ + ": out of memory");
  }
  gzbuffer(gz, static_cast<unsigned>(kBlock));
  gz_ = gz;
  // Next keeps at most maxLine_ bytes of an unfinished line when it asks for more, so a whole
  // block still fits behind them. With the default limit this is 1048576 + 1048576 + 1 = 2097153
  // bytes.
  buffer_.resize(kBlock + maxLine_ + 1);
  // Only a plain regular file can still be growing; a compressed file or a
  // pipe is complete when its end is reached.
  Fill();
  mayGrow_ = S_ISREG(info.st_mode) && gzdirect(gz) == 1;
}

LogInput::~LogInput() {
  if (gz_) gzclose(static_cast<gzFile>(gz_));
}

std::uint64_t LogInput::RawBytesRead() const {
  // zlib gives a negative offset where the input has no position, as with a pipe; that is reported
  // as 0.
  const z_off_t raw = gzoffset(static_cast<gzFile>(gz_));
  return raw < 0 ? 0 : static_cast<std::uint64_t>(raw);
}

bool LogInput::Fill() {
  if (eof_) return false;
  // With begin_ at 900 and end_ at 1000, the 100 unread bytes move to the front and end_ becomes
  // 100.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t room = buffer_.size() - end_;
  // A full buffer counts as success although nothing was read, so true does not promise new bytes.
  if (room == 0) return true;
  const unsigned want = static_cast<unsigned>(room < kBlock ? room : kBlock);
  const int got = gzread(static_cast<gzFile>(gz_), buffer_.data() + end_, want);
  if (got < 0) {
    int code = 0;
    const char* why = gzerror(static_cast<gzFile>(gz_), &code);
    throw HostError("cannot read input " + name_ + ": " +
                    (code == Z_ERRNO ? std::strerror(errno) : why));
  }
  if (got == 0) {
    int code = 0;
    const char* why = gzerror(static_cast<gzFile>(gz_), &code);
    // zlib returns no bytes both at a proper end and where compressed data breaks off; the error
    // code tells the two apart.
    if (code != Z_OK && code != Z_STREAM_END) {
      throw HostError("cannot read input " + name_ + ": " + why +
                      " (the compressed file may be cut short)");
    }
    // The end is final for this object: content appended to the file later is not seen by it.
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

std::string LogInput::Prefix() {
  // Only fills and leaves begin_ on the same content, so reading still starts at the first byte
  // afterwards.
  while (end_ - begin_ < kPrefixLength && Fill()) {
  }
  const std::size_t n = end_ - begin_ < kPrefixLength ? end_ - begin_ : kPrefixLength;
  return std::string(buffer_.data() + begin_, n);
}

bool LogInput::Skip(std::uint64_t bytes, std::uint64_t lines) {
  std::uint64_t left = bytes;
  while (left > 0) {
    if (begin_ == end_ && !Fill()) return false;
    const std::size_t available = end_ - begin_;
    const std::size_t step = left < available ? static_cast<std::size_t>(left) : available;
    begin_ += step;
    left -= step;
  }
  // The counters are set, not added to, so this must come before the first Next. When the content
  // is too short they keep their values, though the content has been used up.
  offset_ = bytes;
  lineNumber_ = lines;
  return true;
}

bool LogInput::Next(Line& line) {
  if (pending_ > 0) return false;  // the unterminated last line was not taken
  std::size_t scanned = 0;         // bytes already searched for a line end
  std::uint64_t dropped = 0;       // bytes of an overlong line let go
  for (;;) {
    char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    // `scanned` counts from begin_, so it stays right when Fill moves the bytes, and a long line
    // is not searched twice.
    char* newline = static_cast<char*>(std::memchr(start + scanned, '\n', available - scanned));
    if (newline != nullptr) {
      std::size_t length = static_cast<std::size_t>(newline - start);
      // For "abc\r\n" the line end is at 4: consumed is 5, which moves the offset, while length
      // drops to 3.
      const std::size_t consumed = length + 1;
      if (length > 0 && start[length - 1] == '\r') --length;
      const bool tooLong = dropped > 0 || length > maxLine_;
      // An overlong line still takes its number but is given out with length 0.
      line = {start, tooLong ? 0 : length, true, tooLong, ++lineNumber_};
      begin_ += consumed;
      offset_ += dropped + consumed;
      return true;
    }
    scanned = available;
    if (available > maxLine_) {
      // Let go of what is buffered of an overlong line but read on to its
      // end, so that memory stays bounded and the next line is found.
      dropped += available;
      begin_ = end_;
      scanned = 0;
    }
    if (!Fill()) {
      if (end_ == begin_ && dropped == 0) return false;
      const bool tooLong = dropped > 0;
      line = {buffer_.data() + begin_, tooLong ? 0 : end_ - begin_, false, tooLong, lineNumber_ + 1};
      // Never 0 here, since an empty rest has returned above; this is what makes the next call
      // report the end.
      pending_ = dropped + (end_ - begin_);
      return true;
    }
  }
}

void LogInput::TakeLastLine() {
  if (pending_ == 0) return;
  offset_ += pending_;
  ++lineNumber_;
  begin_ = end_;
  pending_ = 0;
  eof_ = true;
}
