#ifndef TARNWELL_TESTS_STREAMWORDS_H_
#define TARNWELL_TESTS_STREAMWORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/LittleEndian.h"
#include "host/Serialize.h"
#include "host/String.h"

// Reads and writes the records of a state stream by hand, so that tests can
// check what was written record by record and build streams of their own.
class StreamWords {
 public:
  explicit StreamWords(const Serialize& s) : in_(s.Bytes()) {}

  std::int32_t Word(unsigned char tag = 1) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    in_.Read(tag, bytes, 4);
    return static_cast<std::int32_t>(little_endian::Load32(bytes));
  }

  std::string Text() {
    String s;
    s.RestoreState(in_);
    return std::string(s.chars(), s.length());
  }

  bool AtEnd() const { return in_.AtEnd(); }

 private:
  Serialize in_;
};

inline void PutWord(Serialize& s, std::int32_t w, unsigned char tag = 1) {
  unsigned char bytes[4];
  little_endian::Store32(bytes, static_cast<std::uint32_t>(w));
  s.Write(tag, bytes, 4);
}
inline void PutText(Serialize& s, const char* text) { String(text).SaveState(s); }

#endif  // TARNWELL_TESTS_STREAMWORDS_H_
