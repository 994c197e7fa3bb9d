#include "app/input/InputMarks.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "host/LittleEndian.h"

namespace {

// The bytes of the head checksum of a gzip mark.
const std::size_t kGzipHead = 4096;
// What one read of a search asks for.
const std::size_t kSearchBlock = 1 << 20;

std::atomic<std::uint64_t> marksBytes{0};

// An open file read by offset.
class ReadOnly {
 public:
  explicit ReadOnly(int fd) : fd_(fd) {}

  // A regular file's size, or -1.
  long long RegularSize() const {
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size);
  }

  // Reads exactly `n` bytes at `offset`; false when they are not all there.
  bool ReadAt(void* to, std::size_t n, std::uint64_t offset) const {
    char* p = static_cast<char*>(to);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got <= 0) return false;
      marksBytes.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
      p += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

std::uint32_t Crc(const void* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

// The mark of `n` bytes that end with a line end.
TailMark MarkOf(const char* bytes, std::uint32_t n) {
  TailMark mark;
  mark.length = n;
  mark.crc = Crc(bytes, n);
  const void* before = n > 1 ? ::memrchr(bytes, '\n', n - 1) : nullptr;
  // 0: the last line is longer than the mark.
  mark.lastLine = before ? n - static_cast<std::uint32_t>(static_cast<const char*>(before) - bytes) - 1 : 0;
  return mark;
}

}  // namespace

std::uint64_t BytesReadByMarks() { return marksBytes.load(std::memory_order_relaxed); }

TailMark TailMark::Of(int fd, std::uint64_t offset) {
  const ReadOnly file(fd);
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, kLength));
  std::vector<char> bytes(n);
  if (n == 0 || file.RegularSize() < 0 || !file.ReadAt(bytes.data(), n, offset - n)) return TailMark();
  return MarkOf(bytes.data(), n);
}

TailMark TailMark::OfContent(const std::string& bytes) {
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), kLength));
  if (n == 0) return TailMark();
  return MarkOf(bytes.data() + bytes.size() - n, n);
}

bool TailMark::FindIn(int fd, std::uint64_t& offset, std::uint64_t& lines) const {
  if (length == 0) return false;
  const ReadOnly file(fd);
  const long long size = file.RegularSize();
  if (size < 0) return false;
  // Each line of the mark's last line's length is a candidate; only those
  // are checked whole. The block keeps the mark's length of the bytes
  // before it, so that a candidate's bytes are always at hand.
  std::unique_ptr<char[]> buffer(new char[length + kSearchBlock]);
  std::uint64_t at = 0;  // file offset of buffer[kept]
  std::size_t kept = 0;  // bytes carried over from the last block
  std::uint64_t lineStart = 0, seen = 0;
  while (at < static_cast<std::uint64_t>(size)) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSearchBlock, size - at));
    if (!file.ReadAt(buffer.get() + kept, n, at)) return false;
    const char* base = buffer.get() + kept;
    const char* const blockEnd = base + n;
    for (const char* p = base;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(blockEnd - p)))) != nullptr; ++p) {
      const std::uint64_t end = at + static_cast<std::uint64_t>(p - base) + 1;
      ++seen;
      const bool lengthFits = lastLine == 0 ? end - lineStart >= length : end - lineStart == lastLine;
      if (lengthFits && end >= length) {
        const char* start = p + 1 - length;
        if (start >= buffer.get() && Crc(start, length) == crc) {
          offset = end;
          lines = seen;
          return true;
        }
      }
      lineStart = end;
    }
    at += n;
    kept = std::min<std::size_t>(length, kept + n);
    std::memmove(buffer.get(), base + n - kept, kept);
  }
  return false;
}

namespace {

// A line end is looked for this far after a checkpoint's target, a small
// read first: a line is seldom longer, and every run that reads on places
// its checkpoints again.
const std::size_t kLookForLineEnd = 64 << 10;
const std::size_t kFirstLook = Checkpoint::kLookBeyondMark;

// The offset just after the first line end at or after `target` (before
// `end`), within kLookForLineEnd bytes; 0 when there is none.
std::uint64_t LineEndAfter(const ReadOnly& file, std::uint64_t target, std::uint64_t end, char* block) {
  std::uint64_t from = target;
  for (std::size_t look = kFirstLook; from < end && from - target < kLookForLineEnd; look *= 8) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>({look, end - from, kLookForLineEnd - (from - target)}));
    if (!file.ReadAt(block, n, from)) return 0;
    if (const void* newline = std::memchr(block, '\n', n)) {
      return from + static_cast<std::uint64_t>(static_cast<const char*>(newline) - block) + 1;
    }
    from += n;
  }
  return 0;
}

}  // namespace

std::vector<Checkpoint> Checkpoint::Place(int fd, std::uint64_t end) {
  const ReadOnly file(fd);
  std::vector<std::uint64_t> targets;
  const std::uint64_t even = kMost / 2;
  for (std::uint64_t k = 1; k <= even; ++k) targets.push_back(end * k / (even + 1));
  for (std::uint64_t back = TailMark::kLength; targets.size() < kMost && back < end; back *= 2) {
    targets.push_back(end - back);
  }
  std::sort(targets.begin(), targets.end());
  std::vector<Checkpoint> placed;
  std::unique_ptr<char[]> block(new char[kLookForLineEnd]);
  for (const std::uint64_t target : targets) {
    if (!placed.empty() && target < placed.back().offset) continue;
    const std::uint64_t at = LineEndAfter(file, target, end, block.get());
    if (at == 0) continue;
    Checkpoint c;
    c.offset = at;
    if (c.offset >= end || (!placed.empty() && c.offset == placed.back().offset)) continue;
    c.mark = TailMark::Of(fd, c.offset);
    if (c.mark.length > 0) placed.push_back(c);
  }
  return placed;
}

const Checkpoint* Checkpoint::LastStillIn(int fd, const std::vector<Checkpoint>& checkpoints, std::uint64_t size) {
  for (auto c = checkpoints.rbegin(); c != checkpoints.rend(); ++c) {
    if (c->offset <= size && TailMark::Of(fd, c->offset) == c->mark) return &*c;
  }
  return nullptr;
}

bool CountLines(int fd, std::uint64_t offset, std::uint64_t& lines) { return CountLines(fd, 0, offset, lines); }

std::uint64_t Checkpoint::LinesInDoubt(int fd, const std::vector<Checkpoint>& checkpoints, const Checkpoint& kept,
                                       std::uint64_t readTo, std::uint64_t size) {
  std::uint64_t next = readTo;
  for (const Checkpoint& c : checkpoints) {
    if (c.offset > kept.offset) {
      next = c.offset;
      break;
    }
  }
  std::uint64_t lines = 0;
  return CountLines(fd, kept.offset, std::min(next, size), lines) ? lines : 0;
}

bool CountLines(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t& lines) {
  const ReadOnly file(fd);
  std::unique_ptr<char[]> block(new char[kSearchBlock]);
  lines = 0;
  for (std::uint64_t at = from; at < to;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSearchBlock, to - at));
    if (!file.ReadAt(block.get(), n, at)) return false;
    lines += static_cast<std::uint64_t>(std::count(block.get(), block.get() + n, '\n'));
    at += n;
  }
  return true;
}

GzipMark GzipMark::Of(int fd) {
  const ReadOnly file(fd);
  const long long size = file.RegularSize();
  GzipMark mark;
  unsigned char head[kGzipHead], trailer[8];
  const std::size_t headLength = static_cast<std::size_t>(std::min<long long>(size, kGzipHead));
  if (size < 18 || !file.ReadAt(head, headLength, 0) || head[0] != 0x1f || head[1] != 0x8b ||
      !file.ReadAt(trailer, sizeof trailer, static_cast<std::uint64_t>(size) - sizeof trailer)) {
    return mark;
  }
  mark.size = static_cast<std::uint64_t>(size);
  mark.trailer = little_endian::Load64(trailer);
  mark.headCrc = Crc(head, headLength);
  return mark;
}
