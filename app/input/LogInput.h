#ifndef TARNWELL_APP_INPUT_LOGINPUT_H_
#define TARNWELL_APP_INPUT_LOGINPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/common/Pages.h"

// One input of a run: a log file, gzip-compressed or plain (told apart by
// its content, not its name), or standard input for "-". It is read in
// chunks of whole lines, straight into the chunk's memory, so that the lines
// can be split and parsed elsewhere; offsets count bytes of the plain
// content, so a log and its compressed copy have the same offsets.
//
// A compressed input may hold several gzip members one after the other (as
// a server that compresses its log as it writes makes them); anything else
// after a member, or a damaged member, is an error naming the input and the
// offset of the damage in the file.
//
// Errors (cannot open, cannot read, compressed data damaged or cut short)
// throw HostError naming the input; whatever was opened is released. Not
// thread-safe.
class LogInput {
 public:
  // Whole lines, each with its line end, except that the last line of the
  // content may have none. A line longer than the input's limit is kept
  // only in part (still longer than the limit, so SplitLines flags it) and
  // the rest of it is skipped, so that memory stays bounded.
  struct Chunk {
    // Bytes past `capacity` that may be read, never written: room for a
    // parser that reads ahead of a line's end (simdjson), also after the
    // chunk's last line.
    static const std::size_t kReadAhead = 64;

    PageChars data;  // capacity + kReadAhead bytes
    std::size_t capacity = 0;
    std::size_t size = 0;
    bool unterminated = false;  // the last line has no line end
    std::uint64_t skipped = 0;  // bytes of overlong lines left out

    // Removes the unterminated last line. REQUIRES: unterminated.
    void DropLastLine();
    // Gives an empty chunk the room that ReadChunk asks for on a log of
    // ordinary lines, so that the memory comes from the calling thread.
    void Prepare();
  };

  // Where the content comes from; defined with the input's code.
  class Source;

  static const std::size_t kDefaultMaxLine = 1 << 20;
  static const std::size_t kPrefixLength = 1024;

  // `name`, where given, is how messages and the ledger know the input
  // instead of its path (a file read through a descriptor kept open).
  explicit LogInput(const std::string& path, std::size_t maxLine = kDefaultMaxLine,
                    const std::string& name = std::string());
  ~LogInput();
  LogInput(const LogInput&) = delete;
  LogInput& operator=(const LogInput&) = delete;

  const std::string& name() const { return name_; }
  std::size_t maxLine() const { return maxLine_; }
  // A plain regular file, which another process may still be appending to.
  bool MayGrow() const { return mayGrow_; }
  // gzip-compressed content.
  bool Compressed() const;
  // The open file, for reads by offset (pread) that leave the input where
  // it is: the very file being read, whatever its name points to by now.
  int Descriptor() const;

  // The first bytes of the content (up to kPrefixLength), which identify
  // the log whatever its name. A compressed input is not decompressed
  // before it is called. REQUIRES: called before Skip and ReadChunk.
  std::string Prefix();

  // Goes on after `bytes` bytes of content, read in an earlier run: a plain
  // regular file by seeking there, anything else by reading through them.
  // Returns false when the content is shorter: it was cut back, and the
  // input is then at its end.
  bool Skip(std::uint64_t bytes);
  // After a Skip that returned false: the end of the content's last whole
  // line, and the lines before it.
  std::uint64_t EndOfLastLine() const { return endOfLastLine_; }
  std::uint64_t LinesSkipped() const { return linesSkipped_; }
  // After a Skip that read through its bytes (compressed content, a pipe):
  // the last of them, up to kSkippedTail, for a check that they are what an
  // earlier run read. Empty after a Skip by seeking.
  static const std::size_t kSkippedTail = 4096;
  const std::string& SkippedTail() const { return skippedTail_; }

  // Offsets at which a Skip that reads through keeps the kSkippedTail bytes
  // before each and the lines before it: the checkpoints of a compressed
  // log, which cannot be read by offset. REQUIRES: called before Skip,
  // with the offsets in order.
  struct Watched {
    std::uint64_t offset = 0;
    bool seen = false;  // the content reached it
    std::string tail;
    std::uint64_t lines = 0;
  };
  void Watch(const std::vector<std::uint64_t>& offsets);
  const std::vector<Watched>& watched() const { return watched_; }

  // Replaces the chunk's content with the next whole lines; false at the
  // end of the content. An unterminated last line is returned but not
  // passed: Offset stays before it, so that a later run reads it again once
  // it is complete, unless the caller takes it with TakeLastLine.
  bool ReadChunk(Chunk& chunk);
  // Passes the unterminated last line that ReadChunk returned.
  void TakeLastLine();

  // Bytes of content through the end of the last line passed; where a
  // later run resumes.
  std::uint64_t Offset() const { return offset_; }
  // Bytes read from the file so far (compressed size for a gzip file).
  std::uint64_t RawBytesRead() const;
  // The file's size when it was opened, 0 when it has none (a pipe).
  std::uint64_t FileSize() const { return fileSize_; }

 private:
  // Reads up to `room` bytes of content into `to`; 0 at the end.
  std::size_t ReadSome(char* to, std::size_t room);
  // Reads on to the end of an overlong line, counting what it skips.
  void SkipRestOfLine(Chunk& chunk);
  // The most a chunk holds, and making a chunk hold more.
  std::size_t MaxCapacity() const;
  static void Grow(Chunk& chunk, std::size_t capacity);

  std::string name_;
  std::size_t maxLine_;
  std::unique_ptr<Source> source_;
  std::uint64_t fileSize_ = 0;
  bool mayGrow_;
  std::string carry_;  // read but not yet returned: the start of a line
  bool eof_;
  std::uint64_t offset_;
  std::uint64_t pending_;            // bytes of an unterminated last line not yet taken
  std::uint64_t endOfLastLine_ = 0;  // of what Skip read through
  std::uint64_t linesSkipped_ = 0;
  std::string skippedTail_;
  std::vector<Watched> watched_;
  // Keeps what the watched offsets in this step of a read-through want.
  void NoteWatched(std::uint64_t at, std::size_t step, std::string& window);
};

// Calls f(line, length, tooLong) for each line of `data`, in order: without
// its line end and a CR before it; tooLong when it is longer than `maxLine`.
template <typename F>
void SplitLines(const char* data, std::size_t size, std::size_t maxLine, F&& f) {
  const char* p = data;
  const char* const end = data + size;
  while (p != end) {
    const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    std::size_t length = static_cast<std::size_t>((newline ? newline : end) - p);
    if (newline != nullptr && length > 0 && p[length - 1] == '\r') --length;
    f(p, length, length > maxLine);
    p = newline ? newline + 1 : end;
  }
}

#endif  // TARNWELL_APP_INPUT_LOGINPUT_H_
