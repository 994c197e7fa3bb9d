#include "app/input/LogInput.h"

#include <algorithm>
#include <cstring>

#include "app/input/LogSource.h"

namespace {

// What one read asks for. Chunks are this size unless a line is longer.
const std::size_t kBlock = 256 << 10;

std::string Display(const std::string& path) { return path == "-" ? "standard input" : path; }

const char* LastNewline(const char* data, std::size_t size) {
  return static_cast<const char*>(::memrchr(data, '\n', size));
}

}  // namespace

void LogInput::Chunk::DropLastLine() {
  const char* newline = LastNewline(data.get(), size);
  size = newline ? static_cast<std::size_t>(newline - data.get()) + 1 : 0;
  unterminated = false;
}

LogInput::LogInput(const std::string& path, std::size_t maxLine, const std::string& name)
    : name_(name.empty() ? Display(path) : name),
      maxLine_(maxLine),
      mayGrow_(false),
      eof_(false),
      offset_(0),
      pending_(0) {
  bool regular = false;
  source_ = OpenLogSource(path, name_, regular, fileSize_);
  // Only a plain regular file can still be growing; a compressed file or a
  // pipe is complete when its end is reached.
  mayGrow_ = regular && !source_->Compressed();
  // A plain input's first bytes cost nothing to read now; a compressed one
  // is decompressed only once it is asked for, so that a finished one can
  // be known by its marks and never be.
  if (!source_->Compressed()) Prefix();
}

LogInput::~LogInput() = default;

bool LogInput::Compressed() const { return source_->Compressed(); }

int LogInput::Descriptor() const { return source_->Descriptor(); }

std::uint64_t LogInput::RawBytesRead() const { return source_->RawBytes(); }

std::size_t LogInput::ReadSome(char* to, std::size_t room) {
  if (eof_ || room == 0) return 0;
  const std::size_t got = source_->Read(to, std::min(room, kBlock));
  if (got == 0) eof_ = true;
  return got;
}

std::string LogInput::Prefix() {
  char block[kPrefixLength];
  while (carry_.size() < kPrefixLength) {
    const std::size_t got = ReadSome(block, kPrefixLength - carry_.size());
    if (got == 0) break;
    carry_.append(block, got);
  }
  return carry_.substr(0, kPrefixLength);
}

bool LogInput::Skip(std::uint64_t bytes) {
  if (source_->Seekable() && bytes > carry_.size()) {
    // What earlier runs read is not read again.
    if (source_->Size() >= bytes) {
      source_->SeekTo(bytes);
      carry_.clear();
      eof_ = false;
      offset_ = bytes;
      return true;
    }
    // Cut back: read through from the start (the carry still holds it) to
    // find where its last line ends now.
  }
  // Lines and their ends are counted on the way, for a content found
  // shorter than `bytes`.
  std::uint64_t at = 0;
  std::unique_ptr<char[]> scratch;
  std::string window;  // the last bytes before `at`, for watched offsets
  while (at < bytes) {
    if (carry_.empty()) {
      if (!scratch) scratch.reset(new char[kBlock]);
      const std::size_t got = ReadSome(scratch.get(), kBlock);
      if (got == 0) return false;
      carry_.assign(scratch.get(), got);
    }
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - at, carry_.size()));
    // The bytes that end where the skip does are kept, once they are near.
    const std::uint64_t tailFrom = bytes > kSkippedTail ? bytes - kSkippedTail : 0;
    if (at + step > tailFrom) {
      const std::size_t from = at < tailFrom ? static_cast<std::size_t>(tailFrom - at) : 0;
      skippedTail_.append(carry_.data() + from, step - from);
    }
    if (!watched_.empty()) NoteWatched(at, step, window);
    if (const char* last = LastNewline(carry_.data(), step)) {
      linesSkipped_ += static_cast<std::uint64_t>(std::count(static_cast<const char*>(carry_.data()), last + 1, '\n'));
      endOfLastLine_ = at + static_cast<std::uint64_t>(last - carry_.data()) + 1;
    }
    carry_.erase(0, step);
    at += step;
  }
  offset_ = bytes;
  return true;
}

void LogInput::Watch(const std::vector<std::uint64_t>& offsets) {
  watched_.clear();
  for (const std::uint64_t offset : offsets) {
    Watched w;
    w.offset = offset;
    watched_.push_back(w);
  }
}

void LogInput::NoteWatched(std::uint64_t at, std::size_t step, std::string& window) {
  for (Watched& w : watched_) {
    if (w.seen || w.offset <= at || w.offset > at + step) continue;
    const std::size_t in = static_cast<std::size_t>(w.offset - at);
    std::string tail = window + carry_.substr(0, in);
    if (tail.size() > kSkippedTail) tail.erase(0, tail.size() - kSkippedTail);
    w.tail = std::move(tail);
    w.lines = linesSkipped_ + static_cast<std::uint64_t>(std::count(carry_.data(), carry_.data() + in, '\n'));
    w.seen = true;
  }
  if (step >= kSkippedTail) {
    window.assign(carry_, step - kSkippedTail, kSkippedTail);
  } else {
    window.append(carry_, 0, step);
    if (window.size() > kSkippedTail) window.erase(0, window.size() - kSkippedTail);
  }
}

void LogInput::Chunk::Prepare() {
  if (capacity >= 2 * kBlock) return;
  Grow(*this, 2 * kBlock);
}

std::size_t LogInput::MaxCapacity() const {
  // A block after a line of the longest length kept, with its CR, its line
  // end and the one byte that shows it is too long.
  return kBlock + maxLine_ + 3;
}

void LogInput::Grow(Chunk& chunk, std::size_t capacity) {
  PageChars bigger = TakeChars(capacity + Chunk::kReadAhead);  // zeroed, the read-ahead too
  if (chunk.size > 0) std::memcpy(bigger.get(), chunk.data.get(), chunk.size);
  chunk.data = std::move(bigger);
  chunk.capacity = capacity;
}

void LogInput::SkipRestOfLine(Chunk& chunk) {
  char* scratch = chunk.data.get() + chunk.size;
  const std::size_t room = chunk.capacity - chunk.size;
  for (;;) {
    const std::size_t got = ReadSome(scratch, room);
    if (got == 0) {
      chunk.unterminated = true;
      return;
    }
    const char* newline = static_cast<const char*>(std::memchr(scratch, '\n', got));
    if (newline != nullptr) {
      const std::size_t through = static_cast<std::size_t>(newline - scratch) + 1;
      chunk.skipped += through - 1;
      carry_.assign(newline + 1, got - through);
      chunk.data[chunk.size++] = '\n';
      return;
    }
    chunk.skipped += got;
  }
}

bool LogInput::ReadChunk(Chunk& chunk) {
  if (pending_ > 0) return false;  // the unterminated last line was not taken
  chunk.unterminated = false;
  chunk.skipped = 0;
  chunk.size = 0;
  // Room for a block after the start of a line (which another chunk may
  // have grown long); more only when a line is longer, up to the longest
  // length kept.
  const std::size_t wanted = std::max(std::min(2 * kBlock, MaxCapacity()), carry_.size());
  if (chunk.capacity < wanted) Grow(chunk, wanted);
  std::memcpy(chunk.data.get(), carry_.data(), carry_.size());
  chunk.size = carry_.size();
  carry_.clear();
  std::size_t searched = 0;  // bytes known to hold no line end
  for (;;) {
    const char* newline = LastNewline(chunk.data.get() + searched, chunk.size - searched);
    if (newline != nullptr) {
      const std::size_t through = static_cast<std::size_t>(newline - chunk.data.get()) + 1;
      carry_.assign(chunk.data.get() + through, chunk.size - through);
      chunk.size = through;
      break;
    }
    searched = chunk.size;
    if (chunk.size > maxLine_ + 1) {
      // An overlong line: keep enough of it to show that it is too long.
      chunk.skipped = chunk.size - (maxLine_ + 2);
      chunk.size = maxLine_ + 2;
      if (chunk.capacity < MaxCapacity()) Grow(chunk, MaxCapacity());  // a block of room to read on
      SkipRestOfLine(chunk);
      break;
    }
    if (chunk.capacity - chunk.size < kBlock && chunk.capacity < MaxCapacity()) {
      Grow(chunk, std::min(2 * chunk.capacity, MaxCapacity()));
    }
    const std::size_t got = ReadSome(chunk.data.get() + chunk.size, chunk.capacity - chunk.size);
    if (got == 0) {
      if (chunk.size == 0) return false;
      chunk.unterminated = true;
      break;
    }
    chunk.size += got;
  }
  const std::uint64_t content = chunk.size + chunk.skipped;
  if (chunk.unterminated) {
    const char* newline = LastNewline(chunk.data.get(), chunk.size);
    pending_ = newline ? chunk.data.get() + chunk.size - (newline + 1) : content;
    offset_ += content - pending_;
  } else {
    offset_ += content;
  }
  return true;
}

void LogInput::TakeLastLine() {
  offset_ += pending_;
  pending_ = 0;
}
