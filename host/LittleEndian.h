#ifndef TARNWELL_HOST_LITTLEENDIAN_H_
#define TARNWELL_HOST_LITTLEENDIAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// The one encoding of every stored number: fixed-width little-endian
// integers, the same bytes on every machine. The state stream's record
// sizes and words, a text's length, the state file's fields and the
// program's entries are all written and read through these.
//
// Readers check the room themselves first: each Load reads its full
// width at the pointer it is given.
//
// The byte-wise forms compile to one load or store on a little-endian
// machine; a stream of a million keys writes three words per key.

namespace little_endian {

inline void Store32(unsigned char* to, std::uint32_t v) {
  to[0] = static_cast<unsigned char>(v);
  to[1] = static_cast<unsigned char>(v >> 8);
  to[2] = static_cast<unsigned char>(v >> 16);
  to[3] = static_cast<unsigned char>(v >> 24);
}

inline void Store64(unsigned char* to, std::uint64_t v) {
  Store32(to, static_cast<std::uint32_t>(v));
  Store32(to + 4, static_cast<std::uint32_t>(v >> 32));
}

// REQUIRES: 4 bytes at `from`.
inline std::uint32_t Load32(const unsigned char* from) {
  return static_cast<std::uint32_t>(from[0]) | static_cast<std::uint32_t>(from[1]) << 8 |
         static_cast<std::uint32_t>(from[2]) << 16 | static_cast<std::uint32_t>(from[3]) << 24;
}

// REQUIRES: 8 bytes at `from`.
inline std::uint64_t Load64(const unsigned char* from) {
  return static_cast<std::uint64_t>(Load32(from)) | static_cast<std::uint64_t>(Load32(from + 4)) << 32;
}

// REQUIRES: `width` (1 to 8) bytes at `from`.
inline std::uint64_t LoadWidth(const unsigned char* from, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | from[i];
  return v;
}

// Byte by byte: an insert of a small array into a vector that may be
// empty sets off GCC 12's overflow warning, wrongly, in sanitizer builds.
inline void Append32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

inline void Append64(std::vector<unsigned char>& out, std::uint64_t v) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// The low `width` bytes of `v` (1 to 8); LoadWidth reads them back.
inline void AppendWidth(std::vector<unsigned char>& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// REQUIRES: 4 (8) bytes at `at` in `in`.
inline std::uint32_t Load32(const std::vector<unsigned char>& in, std::size_t at) { return Load32(in.data() + at); }
inline std::uint64_t Load64(const std::vector<unsigned char>& in, std::size_t at) { return Load64(in.data() + at); }

}  // namespace little_endian

#endif  // TARNWELL_HOST_LITTLEENDIAN_H_
