#ifndef TARNWELL_HOST_SERIALIZE_H_
#define TARNWELL_HOST_SERIALIZE_H_

#include <cstddef>
#include <vector>

#include "host/Export.h"

// The host's state stream over a byte buffer. Each Write stores one record:
// its tag byte, its size as 4 bytes little-endian, then the bytes. Read takes
// the records back in the order written and checks each one against what it
// is asked for, so a damaged or foreign stream is refused at the first
// record that does not fit instead of being misread.
//
// The buffer is what the host loads from and stores to its state file. A
// stream owns its buffer, or, made with Borrowing, reads one that its
// caller owns, so that a large state is not copied to be read.
// Not thread-safe.
class TARNWELL_API Serialize {
 public:
  static const std::size_t kRecordHeader = 5;

  // An empty stream, to be written.
  Serialize() = default;
  // A stream to be read from the start of `bytes`.
  explicit Serialize(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  // A stream to be read from the start of `bytes`, which it does not copy.
  // REQUIRES: `bytes` outlives the stream and does not change meanwhile.
  static Serialize Borrowing(const std::vector<unsigned char>& bytes);

  // Appends a record of `size` bytes from `data`. A borrowing stream takes
  // a copy of what it reads first.
  void Write(unsigned char tag, const void* data, unsigned size);

  // Fills `size` bytes at `data` from the next record. Throws HostError,
  // naming the offset and what was expected, when the next record has
  // another tag or size or the data has ended; `data` is then left
  // unfilled and the read position unchanged.
  void Read(unsigned char tag, void* data, unsigned size);
  // Checks the next record as Read does and passes over its bytes, for a
  // reader that needs only their size.
  void Skip(unsigned char tag, unsigned size);

  // Bytes written, or the whole buffer being read.
  const std::vector<unsigned char>& Bytes() const { return borrowed_ != nullptr ? *borrowed_ : bytes_; }
  // The bytes, handed over without a copy when the stream owns them; the
  // stream is left empty.
  std::vector<unsigned char> TakeBytes();
  // The read position, from the start of the buffer.
  std::size_t Offset() const { return offset_; }
  // Bytes after the read position.
  std::size_t Remaining() const { return Bytes().size() - offset_; }
  bool AtEnd() const { return offset_ == Bytes().size(); }

 private:
  // Checks the next record and moves past it; its bytes.
  const unsigned char* Next(unsigned char tag, unsigned size);
  // Room for `more` bytes after those written.
  void MakeRoom(std::size_t more);

  std::vector<unsigned char> bytes_;
  const std::vector<unsigned char>* borrowed_ = nullptr;
  std::size_t offset_ = 0;
};

#endif  // TARNWELL_HOST_SERIALIZE_H_
