/*
 * Keeps a record of a written report page in the state file and tells later whether that page is
 * still there. A page is tied to its record by a token, which is saved in the entry and also
 * shapes the page's last line. The check rebuilds that line from the token and compares it with
 * the end of the file. A checksum over texts stands for the settings.
 */
#include "app/state/PageRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

const char kName[] = "page";

}  // namespace

PageRecord PageRecord::FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  PageRecord record;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kPage) continue;
    // The token, the settings, the path, then each table's rows, hits and
    // caption; a text is its 8-byte length and its bytes.
    const auto damaged = [&fileName] {
      return HostError("state file " + fileName + " holds a damaged page record; it was left unchanged");
    };
    std::size_t at = 0;
    const auto number = [&] {
      // `at` never passes the payload's end, so this subtraction cannot wrap.
      if (e.payload.size() - at < 8) throw damaged();
      at += 8;
      return little_endian::Load64(e.payload, at - 8);
    };
    const auto text = [&] {
      const std::uint64_t n = number();
      // Compares with the bytes left instead of adding n to `at`, since a damaged length near the
      // largest number would overflow the sum.
      if (n > e.payload.size() - at) throw damaged();
      at += static_cast<std::size_t>(n);
      return std::string(e.payload.begin() + static_cast<long>(at - n), e.payload.begin() + static_cast<long>(at));
    };
    if (e.name != kName) throw damaged();
    record.token = number();
    record.settings = number();
    record.path = text();
    // Whatever follows the path must be whole tables; a partial one makes number() or text()
    // throw.
    while (at < e.payload.size()) {
      TableFigures t;
      t.known = true;
      t.rows = number();
      t.hits = number();
      t.caption = text();
      record.tables.push_back(t);
    }
  }
  return record;
}

StateFile::Entry PageRecord::ToEntry() const {
  StateFile::Entry e{StateFile::kPage, kName, {}};
  const auto text = [&e](const std::string& t) {
    little_endian::Append64(e.payload, t.size());
    e.payload.insert(e.payload.end(), t.begin(), t.end());
  };
  little_endian::Append64(e.payload, token);
  little_endian::Append64(e.payload, settings);
  text(path);
  for (const TableFigures& t : tables) {
    little_endian::Append64(e.payload, t.rows);
    little_endian::Append64(e.payload, t.hits);
    text(t.caption);
  }
  return e;
}

std::uint64_t PageRecord::NewToken() {
  std::random_device device;
  std::uint64_t token = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  // Where the device gives little, the clock still tells runs apart.
  token ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Zero is taken: it marks a record without a page.
  return token == 0 ? 1 : token;
}

std::string PageRecord::LastLine(std::uint64_t token) {
  char line[64];
  // Padded to 16 hex digits, so the line has the same length for every token; 42 is written as
  // 000000000000002a.
  std::snprintf(line, sizeof line, "<!-- tarnwell page %016llx -->\n", static_cast<unsigned long long>(token));
  return line;
}

bool PageRecord::StillInPlace() const {
  if (token == 0 || path.empty()) return false;
  const std::string expected = LastLine(token);
  // O_NONBLOCK keeps the open from hanging when the path has become a FIFO; the seek then fails
  // and the answer is false.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::string tail(expected.size(), '\0');
  const off_t end = ::lseek(fd, 0, SEEK_END);
  // The size test comes first, so that the offset is not negative for a file shorter than the
  // line.
  const bool read =
      end >= static_cast<off_t>(expected.size()) &&
      ::pread(fd, &tail[0], tail.size(), end - static_cast<off_t>(tail.size())) == static_cast<ssize_t>(tail.size());
  ::close(fd);
  return read && tail == expected;
}

std::uint64_t SettingsChecksum(const std::vector<std::string>& texts) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::string& text : texts) {
    // Without the cast, bytes above 127 would extend their sign where char is signed and change
    // the checksum.
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xffu) * 1099511628211ull;  // ends each text, so that "ab","c" differs from "a","bc"
  }
  return h;
}
