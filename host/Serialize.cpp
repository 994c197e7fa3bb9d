#include "host/Serialize.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

std::string Expected(unsigned char tag, unsigned size) {
  return "a record with tag " + std::to_string(tag) + " of " + std::to_string(size) + " bytes";
}

// Between these sizes a stream's buffer grows eightfold instead of
// doubling. A state is written once, start to end, and then handed over
// whole, so the room beyond its end is address space that nothing touches
// and that costs no memory, while each growth moves everything written so
// far into memory that the system must first clear: a tally of a million
// keys (47 MB) is moved two times instead of five. Past the upper bound it
// doubles again, so that this rule never asks for 512 MiB or more.
const std::size_t kLargeStream = 1 << 20;
const std::size_t kLargestEightfold = 64 << 20;
const std::size_t kLargeGrowth = 8;

}  // namespace

Serialize Serialize::Borrowing(const std::vector<unsigned char>& bytes) {
  Serialize stream;
  stream.borrowed_ = &bytes;
  return stream;
}

std::vector<unsigned char> Serialize::TakeBytes() {
  std::vector<unsigned char> taken = borrowed_ != nullptr ? *borrowed_ : std::move(bytes_);
  bytes_.clear();
  borrowed_ = nullptr;
  offset_ = 0;
  return taken;
}

void Serialize::MakeRoom(std::size_t more) {
  if (borrowed_ != nullptr) {
    bytes_ = *borrowed_;
    borrowed_ = nullptr;
  }
  const std::size_t size = bytes_.size();
  if (bytes_.capacity() - size >= more || size < kLargeStream || size >= kLargestEightfold) return;
  try {
    bytes_.reserve(size * kLargeGrowth);
  } catch (const std::bad_alloc&) {
    // Where that much address space is refused (a 32-bit process, a
    // system that counts what is reserved), the buffer grows as usual.
  }
}

void Serialize::Write(unsigned char tag, const void* data, unsigned size) {
  unsigned char header[kRecordHeader] = {tag};
  little_endian::Store32(header + 1, size);
  MakeRoom(kRecordHeader + size);
  bytes_.insert(bytes_.end(), header, header + kRecordHeader);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (size > 0) bytes_.insert(bytes_.end(), p, p + size);
}

void Serialize::Read(unsigned char tag, void* data, unsigned size) {
  const unsigned char* bytes = Next(tag, size);
  if (size > 0) std::memcpy(data, bytes, size);
}

void Serialize::Skip(unsigned char tag, unsigned size) { Next(tag, size); }

const unsigned char* Serialize::Next(unsigned char tag, unsigned size) {
  // The message is built only on failure: loading a large state reads
  // millions of records.
  auto where = [&] {
    return "state stream at offset " + std::to_string(offset_) + ": expected " + Expected(tag, size);
  };
  if (Remaining() < kRecordHeader) {
    throw HostError(where() + ", but the data ends there");
  }
  const unsigned char* record = Bytes().data() + offset_;
  const std::uint32_t stored = little_endian::Load32(record + 1);
  if (record[0] != tag || stored != size) {
    throw HostError(where() + ", found " + Expected(record[0], stored));
  }
  if (Remaining() - kRecordHeader < size) {
    throw HostError(where() + ", but only " + std::to_string(Remaining() - kRecordHeader) + " bytes are left");
  }
  offset_ += kRecordHeader + size;
  return record + kRecordHeader;
}
