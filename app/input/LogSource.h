#ifndef TARNWELL_APP_INPUT_LOGSOURCE_H_
#define TARNWELL_APP_INPUT_LOGSOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/input/Inflater.h"
#include "app/input/LogInput.h"

// The content of one input, as bytes: a plain file or pipe read as it is,
// or a gzip file decompressed member by member (with ISA-L or zlib, as the
// build chose; see Inflater). A source owns its descriptor and, for gzip,
// the inflater's state; both are released however it ends. Errors throw
// HostError naming the input. Its file is reached through Env.
class LogInput::Source {
 public:
  virtual ~Source() = default;

  // Reads up to `room` bytes of content into `to`; 0 at the end.
  virtual std::size_t Read(char* to, std::size_t room) = 0;
  // Bytes read from the file so far.
  virtual std::uint64_t RawBytes() const = 0;
  virtual bool Compressed() const = 0;
  // The open file, for reads by offset that leave the source where it is.
  virtual int Descriptor() const = 0;

  // A plain regular file, whose content can be reached at any offset.
  virtual bool Seekable() const { return false; }
  // REQUIRES: Seekable. The content's size now, and going on at `offset`.
  virtual std::uint64_t Size() const { return 0; }
  virtual void SeekTo(std::uint64_t /*offset*/) {}
};

// Opens `path` ("-" for standard input), `name` in messages. `regular`
// tells whether it is a regular file, and `size` its size then (0 when it
// is not).
std::unique_ptr<LogInput::Source> OpenLogSource(const std::string& path, const std::string& name, bool& regular,
                                                std::uint64_t& size);

// GzipInflaterName, the library that inflates gzip members in this build,
// is declared with the inflaters.

#endif  // TARNWELL_APP_INPUT_LOGSOURCE_H_
