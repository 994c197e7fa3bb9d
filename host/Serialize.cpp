#include "host/Serialize.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "host/HostError.h"

namespace {

std::string Expected(unsigned char tag, unsigned size) {
  return "a record with tag " + std::to_string(tag) + " of " + std::to_string(size) + " bytes";
}

}  // namespace

void Serialize::Write(unsigned char tag, const void* data, unsigned size) {
  const unsigned char header[kRecordHeader] = {tag, static_cast<unsigned char>(size),
                                               static_cast<unsigned char>(size >> 8),
                                               static_cast<unsigned char>(size >> 16),
                                               static_cast<unsigned char>(size >> 24)};
  bytes_.insert(bytes_.end(), header, header + kRecordHeader);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (size > 0) bytes_.insert(bytes_.end(), p, p + size);
}

void Serialize::Read(unsigned char tag, void* data, unsigned size) {
  // The message is built only on failure: loading a large state reads
  // millions of records.
  auto where = [&] {
    return "state stream at offset " + std::to_string(offset_) + ": expected " +
           Expected(tag, size);
  };
  if (Remaining() < kRecordHeader) {
    throw HostError(where() + ", but the data ends there");
  }
  const unsigned char* record = bytes_.data() + offset_;
  std::uint32_t stored = 0;
  for (int i = 3; i >= 0; --i) stored = (stored << 8) | record[1 + i];
  if (record[0] != tag || stored != size) {
    throw HostError(where() + ", found " + Expected(record[0], stored));
  }
  if (Remaining() - kRecordHeader < size) {
    throw HostError(where() + ", but only " + std::to_string(Remaining() - kRecordHeader) +
                    " bytes are left");
  }
  if (size > 0) std::memcpy(data, record + kRecordHeader, size);
  offset_ += kRecordHeader + size;
}
