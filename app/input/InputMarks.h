#ifndef TARNWELL_APP_INPUT_INPUTMARKS_H_
#define TARNWELL_APP_INPUT_INPUTMARKS_H_

#include <cstdint>
#include <string>
#include <vector>

// Cheap checks that a log is still what an earlier run read, without
// reading it again. They read an open file by offset (pread), so they see
// the very file a LogInput reads (LogInput::Descriptor), also when its name
// was given to another file meanwhile, and never move its reader. A file
// that cannot be read gives marks that match nothing.

// The bytes that the marks below have read from inputs so far, by all
// threads of the process: with what LogInput reads, all a run reads of
// its inputs.
std::uint64_t BytesReadByMarks();

// The bytes just before where a plain log was read to: the last (up to)
// 4 KiB of content, which end with a line end.
struct TailMark {
  static const std::uint32_t kLength = 4096;

  std::uint32_t length = 0;    // 0: no mark
  std::uint32_t crc = 0;       // of those bytes
  std::uint32_t lastLine = 0;  // length of their last line, with its line end;
                               // 0 when it starts before them

  bool operator==(const TailMark& o) const { return length == o.length && crc == o.crc && lastLine == o.lastLine; }

  // The mark of the content of `path` before `offset`; no mark when it
  // cannot be read there (the file is shorter, or not a regular file). A
  // mark that does not end with a line end matches no mark of a run.
  static TailMark Of(int fd, std::uint64_t offset);
  // The mark of content that ends with `bytes` (its last kLength bytes or
  // fewer), as Of would make it where the content was a plain file.
  static TailMark OfContent(const std::string& bytes);
  // Where in `path` a line ends that has `mark` before it, searched from the
  // start; false when none does. `lines` counts the lines up to there.
  bool FindIn(int fd, std::uint64_t& offset, std::uint64_t& lines) const;
};

// A line end inside what was read of a plain log, with the mark of the
// content before it. A log found shorter than where it was read to goes on
// from the last checkpoint that it still has: what is before it is what
// was read, and only the lines between it and the cut are in doubt.
struct Checkpoint {
  static const std::size_t kMost = 32;
  // The most a placement reads for each beyond its mark, on a log of
  // lines shorter than this.
  static const std::size_t kLookBeyondMark = 512;

  std::uint64_t offset = 0;  // just after a line end
  TailMark mark;             // of the content before it

  // Checkpoints through the first `end` bytes of the regular file `fd`
  // (which end with a line end): half spread evenly, half closer and closer
  // to the end, where logs are cut; at most kMost, in order.
  static std::vector<Checkpoint> Place(int fd, std::uint64_t end);
  // The last of `checkpoints` at or before `size` whose content the file
  // still has before it; null when there is none.
  static const Checkpoint* LastStillIn(int fd, const std::vector<Checkpoint>& checkpoints, std::uint64_t size);
  // The lines of `fd` that may be counted twice when it goes on from
  // `kept`, one of `checkpoints`, having lost what was read after the next
  // one (or after `readTo`): those between the two, as far as `size`.
  static std::uint64_t LinesInDoubt(int fd, const std::vector<Checkpoint>& checkpoints, const Checkpoint& kept,
                                    std::uint64_t readTo, std::uint64_t size);
};

// The lines in the first `offset` bytes of the regular file `fd`, or
// between `from` and `to`; false when it cannot be read that far.
bool CountLines(int fd, std::uint64_t offset, std::uint64_t& lines);
bool CountLines(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t& lines);

// What identifies a gzip file read to its end, without decompressing it:
// its size, its last 8 bytes (CRC-32 and length of the last member's
// content) and a checksum of its first compressed bytes (the header with
// its time and name, and the start of the data).
struct GzipMark {
  std::uint64_t size = 0;  // 0: no mark
  std::uint64_t trailer = 0;
  std::uint32_t headCrc = 0;

  bool operator==(const GzipMark& o) const { return size == o.size && trailer == o.trailer && headCrc == o.headCrc; }

  // The mark of `fd` when it is a regular gzip file; no mark otherwise.
  static GzipMark Of(int fd);
};

#endif  // TARNWELL_APP_INPUT_INPUTMARKS_H_
