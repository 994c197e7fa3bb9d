#ifndef TARNWELL_APP_LOGINPUT_H_
#define TARNWELL_APP_LOGINPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One input of a run: a log file, gzip-compressed or plain (told apart by
// its content, not its name), or standard input for "-". It is read in
// large blocks and split into lines; offsets count bytes of the plain
// content, so a log and its compressed copy have the same offsets.
//
// Errors (cannot open, cannot read, compressed data cut short) throw
// HostError naming the input. Not thread-safe.
class LogInput {
 public:
  struct Line {
    const char* data;      // without the line end and a CR before it
    std::size_t length;
    bool terminated;       // false for a last line without a line end
    bool tooLong;          // longer than the limit; data holds its start only
    std::uint64_t number;  // from 1, counting from the start of the content
  };

  static const std::size_t kDefaultMaxLine = 1 << 20;
  static const std::size_t kPrefixLength = 1024;

  explicit LogInput(const std::string& path, std::size_t maxLine = kDefaultMaxLine);
  ~LogInput();
  LogInput(const LogInput&) = delete;
  LogInput& operator=(const LogInput&) = delete;

  const std::string& name() const { return name_; }
  // A plain regular file, which another process may still be appending to.
  bool MayGrow() const { return mayGrow_; }

  // The first bytes of the content (up to kPrefixLength), which identify
  // the log whatever its name. REQUIRES: called before Skip and Next.
  std::string Prefix();

  // Skips `bytes` bytes of content holding `lines` lines, read in an earlier
  // run. Returns false when the content is shorter.
  bool Skip(std::uint64_t bytes, std::uint64_t lines);

  // The next line, or false at the end of the content. A last line without
  // a line end is returned but not passed: Offset and LinesRead stay before
  // it, so that a later run reads it again once it is complete, unless the
  // caller takes it with TakeLastLine.
  bool Next(Line& line);
  // Passes the unterminated last line that Next returned.
  void TakeLastLine();

  // Bytes of content through the end of the last line returned; where a
  // later run resumes.
  std::uint64_t Offset() const { return offset_; }
  std::uint64_t LinesRead() const { return lineNumber_; }
  // Bytes read from the file so far (compressed size for a gzip file).
  std::uint64_t RawBytesRead() const;

 private:
  // Reads more content after what is buffered; false at the end.
  bool Fill();

  std::string name_;
  std::size_t maxLine_;
  void* gz_;  // gzFile
  bool mayGrow_;
  std::vector<char> buffer_;
  std::size_t begin_;
  std::size_t end_;
  bool eof_;
  std::uint64_t offset_;
  std::uint64_t lineNumber_;
  std::uint64_t pending_;  // bytes of an unterminated last line not yet taken
};

#endif  // TARNWELL_APP_LOGINPUT_H_
