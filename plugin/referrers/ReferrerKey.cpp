/*
 * Builds and splits the tally's keys, which carry the URL's length so that a TAB inside the URL
 * does no harm. Make writes the length of the URL as stored, Parse steps over exactly that many
 * bytes, and KeyOfFirstVersion finds the split of an old key by search and passes it through Make.
 */
#include "plugin/referrers/ReferrerKey.h"

#include <climits>

namespace referrer_key {

namespace {

String Text(std::string_view s) { return String(s.data(), static_cast<int>(s.size())); }

// The number that `digits` spell; false for an empty text, another byte,
// or more than an int holds.
bool Length(std::string_view digits, std::size_t& n) {
  // Nine digits reach 999999999 at most, which an int holds, so the loop needs no overflow test.
  if (digits.empty() || digits.size() > 9) return false;
  n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

const char kCut[] = "[cut]";

// How long `part` is in a key, cut at `most` bytes and marked.
std::size_t PartLength(std::string_view part, std::size_t most) {
  // Must agree with what AppendPart writes, since Make puts this number into the key: a URL of
  // 3000 bytes with `most` 2048 counts as 2053, the mark included.
  return part.size() <= most ? part.size() : most + sizeof kCut - 1;
}

void AppendPart(String& key, std::string_view part, std::size_t most) {
  if (part.size() <= most) {
    key.append(part.data(), static_cast<int>(part.size()));
    return;
  }
  key.append(part.data(), static_cast<int>(most));
  key.append(kCut, sizeof kCut - 1);
}

}  // namespace

String Make(std::string_view status, std::string_view url, char kind, std::string_view referrer, std::size_t most) {
  const std::size_t urlPart = PartLength(url, most);
  char digits[20];
  int d = sizeof digits;
  std::size_t n = urlPart;
  // Digits are filled in from the end of the buffer; the body runs before the test so that an
  // empty URL still gets "0".
  do {
    digits[--d] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  const int lengthDigits = static_cast<int>(sizeof digits) - d;
  const std::size_t room =
      status.size() + 1 + static_cast<std::size_t>(lengthDigits) + 1 + urlPart + 2 + PartLength(referrer, most);
  // The key gets its room at once: its parts are appended without growing it.
  String key;
  if (room <= INT_MAX) key.reserve(static_cast<int>(room));
  key.append(status.data(), static_cast<int>(status.size()));
  key.append("\t", 1);
  key.append(digits + d, lengthDigits);
  key.append("\t", 1);
  AppendPart(key, url, most);
  const char tail[2] = {'\t', kind};
  key.append(tail, 2);
  AppendPart(key, referrer, most);
  return key;
}

bool Parse(std::string_view key, Parts& parts) {
  const std::size_t a = key.find('\t');  // status digits never hold one
  const std::size_t b = a == std::string_view::npos ? a : key.find('\t', a + 1);
  std::size_t n = 0;
  if (b == std::string_view::npos || !Length(key.substr(a + 1, b - a - 1), n)) return false;
  const std::size_t url = b + 1;
  // The order keeps the unsigned subtractions from wrapping: first the URL must fit, then two
  // bytes must follow it, the TAB and the kind.
  if (key.size() - url < n || key.size() - url - n < 2 || key[url + n] != '\t') return false;
  parts.status = key.substr(0, a);
  parts.url = key.substr(url, n);
  parts.group = key.substr(0, url + n);
  parts.kind = key[url + n + 1];
  parts.referrer = key.substr(url + n + 2);
  return true;
}

String KeyOfFirstVersion(std::string_view old) {
  const std::size_t a = old.find('\t');
  if (a == std::string_view::npos) return Text(old);
  for (std::size_t b = old.find('\t', a + 1); b != std::string_view::npos && b + 1 < old.size();
       b = old.find('\t', b + 1)) {
    const char kind = old[b + 1];
    const bool last = b + 2 == old.size();
    if ((kind == kNone && last) || ((kind == kSameSite || kind == kElsewhere) && !last)) {
      // No part is longer than the whole old key, so with its size as the limit nothing is cut.
      return Make(old.substr(0, a), old.substr(a + 1, b - a - 1), kind, old.substr(b + 2), old.size());
    }
  }
  return Text(old);
}

}  // namespace referrer_key
