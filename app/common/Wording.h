#ifndef TARNWELL_APP_COMMON_WORDING_H_
#define TARNWELL_APP_COMMON_WORDING_H_

#include <cstddef>
#include <cstdint>
#include <string>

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

#endif  // TARNWELL_APP_COMMON_WORDING_H_
