/*
 * Turns counts, times and raw log bytes into text for a reader, and measures UTF-8 sequences. The
 * functions share no state; Counted builds on Grouped.
 */
#include "app/common/Wording.h"

#include <ctime>

std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so positions still to come don't shift: 1234567 gets commas at 4, then
  // 1, giving "1,234,567".
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::string FormatTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts;
  if (gmtime_r(&t, &parts) == nullptr) return "(a time out of range)";
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

std::string Counted(std::uint64_t n, const std::string& noun, const std::string& plural) {
  return Grouped(n) + " " + (n == 1 ? noun : plural.empty() ? noun + "s" : plural);
}

std::string Excerpt(const std::string& text, std::size_t most) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < most; ++i) {
    // Unsigned, or a byte above 0x7f could be negative and index outside kHex.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
  }
  // The limit counts bytes of the log text, not the longer escapes.
  return text.size() > most ? shown + "..." : shown;
}

// The length of the well-formed UTF-8 sequence at `p` (of `left` bytes),
// or 0 where none starts: a stray continuation byte, a cut or overlong
// sequence, a surrogate, a code point past U+10FFFF.
std::size_t Utf8Sequence(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    // These bounds refuse overlong forms (after e0 and f0), surrogates (after ed) and code points
    // past U+10FFFF (after f4).
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // The length test comes first, so no byte past the end is read.
  if (left < n || p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xbf) return 0;
  }
  return n;
}
