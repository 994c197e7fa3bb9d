#ifndef TARNWELL_APP_COMMON_WORDING_H_
#define TARNWELL_APP_COMMON_WORDING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// How the program writes counts and times for a reader, on the terminal
// and on the page alike.

// "2026-12-22 21:55:32 UTC".
std::string FormatTime(std::int64_t seconds);

// "10,000": a count with its thousands set apart.
std::string Grouped(std::uint64_t n);

// "1 line", "10,000 lines": a count and its noun, plural unless it is 1.
// `plural` empty: the noun with an s.
std::string Counted(std::uint64_t n, const std::string& noun, const std::string& plural = std::string());

// Log text shown in a message: printable ASCII as it is, any other byte
// as \xHH, cut after `most` bytes with "..." (so a line from a hostile
// log can neither move the terminal's cursor nor flood it).
std::string Excerpt(const std::string& text, std::size_t most);

// The name that `names` gives `key`, or `otherwise` where it gives none: a
// short fixed list of names, as a message or a file format spells them.
template <class Key, std::size_t N>
const char* NameIn(const std::pair<Key, const char*> (&names)[N], Key key, const char* otherwise) {
  for (const auto& name : names) {
    if (name.first == key) return name.second;
  }
  return otherwise;
}

// The length of the well-formed UTF-8 sequence at `p` (of `left` bytes,
// one at least), or 0 where none starts: a stray continuation byte, a cut
// or overlong sequence, a surrogate, a code point past U+10FFFF. ASCII
// bytes are no sequence here: the caller takes them as they are.
std::size_t Utf8Sequence(const unsigned char* p, std::size_t left);

#endif  // TARNWELL_APP_COMMON_WORDING_H_
