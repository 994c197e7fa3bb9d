#ifndef TARNWELL_APP_STATE_LITTLEENDIAN_H_
#define TARNWELL_APP_STATE_LITTLEENDIAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// Fixed-width little-endian numbers in the payloads of state file entries,
// the same on every machine. Readers check the room themselves first.

inline void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

inline void PutU64(std::vector<unsigned char>& out, std::uint64_t v) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// REQUIRES: 4 (8) bytes at `at`.
inline std::uint32_t GetU32(const std::vector<unsigned char>& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[at + static_cast<std::size_t>(i)];
  return v;
}

inline std::uint64_t GetU64(const std::vector<unsigned char>& in, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[at + static_cast<std::size_t>(i)];
  return v;
}

#endif  // TARNWELL_APP_STATE_LITTLEENDIAN_H_
